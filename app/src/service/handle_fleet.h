// The page's fleet operations: a fixed table of service endpoints whose answers pass through unchanged.
#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/result.h"
#include "service/account_session_holder.h"

namespace hx {

inline constexpr std::chrono::milliseconds kFleetDeadline{45'000};

// The service's answer itself, or the message of the failure reply. The deadline is a parameter only so
// that tests need not wait 45 seconds.
Result<nlohmann::json> handleFleet(std::string_view op, const nlohmann::json& body,
                                   AccountSessionHolder& session,
                                   std::chrono::milliseconds deadline = kFleetDeadline);

}  // namespace hx
