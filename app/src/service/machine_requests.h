// The machine-list, remove and power calls of the hosts tab, with their outcomes turned into the
// messages the page shows. The caller copies the token out of the session before calling.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "common/result.h"

namespace hx {

// The "machines" array as the service sent it; empty when the answer holds no such array.
Result<nlohmann::json> listMachines(std::string_view token);

Outcome removeMachine(std::string_view token, std::string_view deviceId);

Outcome powerMachine(std::string_view token, std::string_view deviceId, std::string_view action);

}  // namespace hx
