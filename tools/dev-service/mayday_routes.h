// Quick Support's endpoints: the agent's (/api/mayday/…, with its invitation's secret as bearer), the
// helper page's (/api/mayday/helper/…, with the join token in the body) and the helper page itself.
#pragma once

#include <httplib.h>

#include "fault_control.h"
#include "mayday_relay.h"

namespace hx::devservice {

void addMaydayRoutes(httplib::Server& server, MaydayRelay& relay, FaultControl& faults);

}  // namespace hx::devservice
