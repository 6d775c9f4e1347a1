// The machine-list, remove and power calls of the hosts tab, with their outcomes turned into the
// messages the page shows. The caller copies the token out of the session before calling. Each call ends
// after its deadline, which is a parameter only so that tests need not wait 45 seconds.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/result.h"
#include "service/service_client.h"

namespace hx {

// The "machines" array as the service sent it; empty when the answer holds no such array.
Result<nlohmann::json> listMachines(std::string_view token,
                                    std::chrono::milliseconds deadline = kServiceCallDeadline);

Outcome removeMachine(std::string_view token, std::string_view deviceId,
                      std::chrono::milliseconds deadline = kServiceCallDeadline);

Outcome powerMachine(std::string_view token, std::string_view deviceId, std::string_view action,
                     std::chrono::milliseconds deadline = kServiceCallDeadline);

}  // namespace hx
