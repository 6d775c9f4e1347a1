// Starting a system tool (reg.exe, explorer.exe) without a console window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace hx::platform {

// The full path of a program in the system folder (reg.exe) or in the Windows folder (explorer.exe). A bare
// name would be looked for in the current folder before the system's, and a program's current folder is
// not always its own.
std::string systemFolderProgram(std::string_view fileName);
std::string windowsFolderProgram(std::string_view fileName);

// Runs the tool with its standard output and error read and thrown away, and waits for it to end.
// The tool's exit status, or the system's description of why it could not be started.
Result<int> launchHiddenAndWait(const std::string& program, const std::vector<std::string>& arguments);

// Starts the tool with its standard streams on the null device and leaves it running.
Outcome launchHiddenDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace hx::platform
