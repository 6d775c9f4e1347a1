// The stand-in agent's modes; each returns the process's exit code.
#pragma once

#include <string>
#include <vector>

namespace hx::devagent {

int enrollMode(const std::vector<std::string>& arguments);
int runMode();
int maydayMode(const std::vector<std::string>& arguments);

}  // namespace hx::devagent
