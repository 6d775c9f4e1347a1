// Starting a system tool (reg.exe, explorer.exe) without a console window.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace hx::platform {

// Runs the tool with its standard output and error read and thrown away, and waits for it to end.
// The tool's exit status, or the system's description of why it could not be started.
Result<int> launchHiddenAndWait(const std::string& program, const std::vector<std::string>& arguments);

// Starts the tool with its standard streams on the null device and leaves it running.
Outcome launchHiddenDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace hx::platform
