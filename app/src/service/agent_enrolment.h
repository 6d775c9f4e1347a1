// What this program reads of "agent.json", which the agent writes in the data folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hx {

// The enrolled PC's name when "device_id" is a non-empty text: "name" if it is a text (even empty),
// else "This PC". None when the file is missing or not JSON, or the PC isn't enrolled.
std::optional<std::string> readAgentEnrolment();

// "device_id" when it is a text, else empty.
std::string readAgentDeviceId();

// The same two readings of the file's text.
std::optional<std::string> agentEnrolmentIn(std::string_view fileText);
std::string agentDeviceIdIn(std::string_view fileText);

}  // namespace hx
