// The scenario file that HX_DEV_AGENT_SCENARIO may name, through which tests script the agent's modes.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace hx::devagent {

// The file's object; an empty object when no file is named. Fails when the file is unreadable or holds
// anything but a JSON object.
Result<nlohmann::json> readScenario();

// For bytes that JSON text cannot carry, such as invalid UTF-8. Nothing for an odd length or a non-hex digit.
std::optional<std::string> bytesFromHex(std::string_view hex);

}  // namespace hx::devagent
