// The download area: /downloads/latest-envelope.json, the signed envelope of the update on offer, and
// /downloads/<name>, the installers; on the control listener, what tests put in their place.
#pragma once

#include <httplib.h>

#include "fault_control.h"
#include "update_area.h"
#include "update_trigger.h"

namespace hx::devservice {

void addUpdateRoutes(httplib::Server& server, const UpdateArea& area, FaultControl& faults);

// POST /update and DELETE /update set and clear the area's test settings; POST /update/now arms the trigger.
void addUpdateControlRoutes(httplib::Server& server, UpdateArea& area, UpdateTrigger& trigger);

}  // namespace hx::devservice
