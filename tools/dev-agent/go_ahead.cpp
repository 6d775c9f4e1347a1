/*
 * Holds the agent by polling for a file every 10 ms, after writing a marker that tells a test the
 * hold has begun.
 */
#include "go_ahead.h"

#include <iostream>
#include <thread>

#include "parent_watch.h"
#include "platform/new_file.h"

namespace hx::devagent {

std::filesystem::path waitingMarker(const std::filesystem::path& path) {
  std::filesystem::path marker = path;
  // Appends to the name itself, where /= would add a folder level: "go" becomes "go.waiting".
  marker += ".waiting";
  return marker;
}

bool awaitGoAhead(const std::filesystem::path& path, std::string_view note) {
  constexpr auto kLookAgain = std::chrono::milliseconds(10);
  if (const auto said = platform::NewFile::replaceWhole(waitingMarker(path), note); !said)
    std::cerr << "hx-agent: couldn't say that it waits for " << path.string() << ": " << said.error() << '\n';
  const auto deadline = std::chrono::steady_clock::now() + kGoAheadLimit;
  // A failed look counts as "not there yet", so the wait goes on until the deadline.
  std::error_code ignored;
  while (!std::filesystem::exists(path, ignored)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::cerr << "hx-agent: no go-ahead at " << path.string() << " within " << kGoAheadLimit.count()
                << " minutes\n";
      return false;
    }
    exitIfParentGone();
    std::this_thread::sleep_for(kLookAgain);
  }
  return true;
}

}  // namespace hx::devagent
