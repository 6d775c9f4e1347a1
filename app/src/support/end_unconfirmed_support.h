// The last resort after a close or quit has waited too long for the revocation: ending the support process
// ends the helper's access at once. Its reader then finds the channel ended, as for any support process
// that dies unconfirmed, and unattended access stays paused.
#pragma once

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "support/mayday_process.h"

namespace hx {

// Takes the process lock itself, like the page's other Quick Support requests. Kills and reaps a running
// support process whose revocation is unconfirmed; one that confirmed it is left to end by itself. The status
// object, or the failure message.
Result<nlohmann::json> endUnconfirmedSupport(MaydayProcess& process);

}  // namespace hx
