// A test's go-ahead: a file whose appearance lets a held step of the agent go on. While it waits, the
// agent says so with a marker beside it, so that a test can wait for the hold itself before it changes
// anything the agent reads later (its scenario, for the next start).
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace hx::devagent {

// A hold that long is a test that failed and left the agent behind.
inline constexpr std::chrono::minutes kGoAheadLimit{5};
inline constexpr int kNoGoAheadExit = 9;

// Where the agent says that it waits for the go-ahead at `path`: "<path>.waiting".
std::filesystem::path waitingMarker(const std::filesystem::path& path);

// Writes the marker (holding `note`, written whole) and waits for the file; false, with the reason on
// standard error, when it has not come within kGoAheadLimit.
bool awaitGoAhead(const std::filesystem::path& path, std::string_view note);

}  // namespace hx::devagent
