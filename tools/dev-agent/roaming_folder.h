// Where the agent keeps "agent.json": the program's roaming data folder.
#pragma once

#include <filesystem>

namespace hx::devagent {

std::filesystem::path roamingFolder();

}  // namespace hx::devagent
