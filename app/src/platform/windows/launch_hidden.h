// Starting a system tool (reg.exe, explorer.exe) without a console window.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace hx::platform {

// The full path of a program in the system folder (reg.exe) or in the Windows folder (explorer.exe). A bare
// name would be looked for in the current folder before the system's, and a program's current folder is
// not always its own. The Windows folder is the system's own: on a Remote Desktop server, the plain
// question answers a program not marked as aware of it with a folder of the user's, where anyone who can
// write there could put an explorer.exe.
std::string systemFolderProgram(std::string_view fileName);
std::string windowsFolderProgram(std::string_view fileName);

// A system tool answers in well under a second; one that hangs (a stuck registry, a tool replaced by
// policy) must not hold the general worker, and every request queued behind it, for ever.
inline constexpr std::chrono::milliseconds kSystemToolLimit{10'000};

// Runs the tool with its standard output and error read and thrown away, and waits for it to end, at most
// for the limit, after which it is ended. The tool's exit status, or why there is none: the system's
// description of why it could not be started, or that it was ended at the limit.
Result<int> launchHiddenAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                std::chrono::milliseconds limit = kSystemToolLimit);

// Starts the tool with its standard streams on the null device and leaves it running.
Outcome launchHiddenDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace hx::platform
