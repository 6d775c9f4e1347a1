// The append-only diagnostics log of the main web view's start-up, "webview-startup.log".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace hx {

// One line: the seconds since the epoch (0 before it), a space, the message cut to 512 characters with
// control characters turned into spaces, and a line feed.
std::string startupLogLine(std::int64_t secondsSinceEpoch, std::string_view message);

// "diagnostics" in the program's local data folder.
std::filesystem::path startupLogFolder();

// Appends one line to "webview-startup.log" in the folder, creating the folder as needed. Every failure is
// silent: the log must never get in the way of starting.
void appendStartupLogIn(const std::filesystem::path& folder, std::string_view message);

// The same in the usual folder. Callable from any thread.
void appendStartupLog(std::string_view message);

}  // namespace hx
