// What the whole-program tests under Xvfb share: starting the program (the product or the test build with
// its seams) and ending all it started, its startup log, and what it leaves in the X server and in /proc. The
// tests run inside tests/support/with-display.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "grouped_child.h"
#include "platform/child_process.h"
#include "process_list.h"
#include "scratch_home.h"

namespace hx::shell_test {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
  return testing_support::readWholeFile(path);
}

// The X windows titled exactly `title`, by id.
std::vector<std::string> windowsTitled(std::string_view title);
// The X windows whose title holds `part` anywhere.
std::vector<std::string> windowsTitledWith(std::string_view part);
int windowProcessId(const std::string& windowId);
// The id of the window titled exactly `title` that is on screen (GTK's client leader window carries the
// title too, but is never mapped), for xdotool's real input: the engine counts only that as a user gesture.
std::optional<std::string> viewableWindowTitled(std::string_view title);

using testing_support::commandLineOf;
using testing_support::descendantsNamed;
using testing_support::residentKib;
using testing_support::runningProcesses;
// The processes, zombies aside, whose parent is `parent` and whose whole command line is `commandLine`.
std::vector<int> childrenRunning(int parent, const std::vector<std::string>& commandLine);
// The engine's web process, by its short name.
inline constexpr std::string_view kWebProcessName = "WebKitWebProces";

template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

struct Launch {
  std::string program = {};
  std::vector<std::string> arguments = {};
  std::optional<fs::path> testPage = {};   // served in place of the embedded page (test build only)
  std::string alsoAllowNavigationTo = {};  // one more URL the view may go to (test build only)
  std::chrono::milliseconds blockLoopFor = {};
  std::vector<std::pair<std::string, std::string>> environment = {};
  // The program's own start-up waits, for the tests of the recovery; every other test lengthens them.
  bool startupWaitsAsShipped = false;
};

class ShellApp : public ::testing::Test {
 protected:
  void SetUp() override;

  fs::path logPath() const { return dataHome_ / "Halvex" / "diagnostics" / "webview-startup.log"; }

  // A test page with each placeholder of `fill` ("@PORT@" and the like) replaced, written where the test
  // build can read it.
  fs::path page(const std::string& name, const std::map<std::string, std::string>& fill = {});

  // The program, in a process group of its own that ends with the returned record.
  testing_support::GroupedChild start(const Launch& launch);

  // The exit status, or -1 when the process had to be killed after the limit.
  static int waitFor(platform::ChildProcess& child, std::chrono::seconds limit);

  // Fails at once when the log says that start-up timed out, unless the program runs with its own waits.
  bool waitForLogLine(const std::string& line, std::chrono::seconds limit);

  // Chooses "Quit Halvex" in the tray through the test build's signal seam; the status it exits with.
  int quitFromTray(platform::ChildProcess& child);

  fs::path dataHome_;

 private:
  bool startupTimeoutIsAFailure_ = true;
};

}  // namespace hx::shell_test
