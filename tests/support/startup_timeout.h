// The whole-program tests' side of the test build's start-up waits: the environment entry that lengthens
// them, and the look at the program's start-up log for a line that says start-up timed out all the same.
// The recovery question then holds every reply, so a test stops at once with that, rather than waiting out
// its own bound for an answer that cannot come and failing on something else.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/startup_recovery.h"

namespace hx::testing_support {

// Each start-up wait six times the program's own: the startup check after 30 s, the watchdog and the smoke
// mode's verdict after 60 s. The tests of the recovery itself start the program without it.
inline const std::pair<std::string, std::string> kLongStartupWaits{"HX_TEST_STARTUP_WAIT_FACTOR", "6"};

// The line of the start-up log under the program's data folder (its XDG_DATA_HOME) that says start-up
// timed out, if it holds one.
inline std::optional<std::string> startupTimeoutLogged(const std::filesystem::path& dataHome) {
  std::ifstream log(dataHome / "Halvex" / "diagnostics" / "webview-startup.log", std::ios::binary);
  for (std::string line; std::getline(log, line);)
    for (const std::string_view said : {kStartupCheckLogLine, kWatchdogLogLine})
      if (line.ends_with(" " + std::string(said)))
        return line;
  return std::nullopt;
}

inline std::string startupTimeoutMessage(const std::string& line) {
  return "the program's start-up timed out (its log says \"" + line +
         "\"): the page was not ready in time, and the recovery question holds every reply";
}

}  // namespace hx::testing_support
