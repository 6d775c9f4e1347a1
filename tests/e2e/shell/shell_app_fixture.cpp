/*
 * Drives the program from outside: launches it with a data directory of its own, then judges it by
 * its startup log, exit status, X windows and processes. SetUp chooses the directory that page,
 * start and the log reading build on, so a fixture that overrides it must call it first. start
 * also notes whether a logged start-up timeout counts as a failure, and waitForLogLine goes by
 * that note. The window queries run the X command-line tools afresh on each call and parse their
 * text, so a result is only a snapshot.
 */
#include "shell_app_fixture.h"

#include <signal.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "run_program.h"
#include "scratch_home.h"
#include "startup_timeout.h"

namespace hx::shell_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The ids of the windows in `xwininfo -root -tree` whose quoted title passes `matches`.
template <class Matches>
std::vector<std::string> windowsWhere(Matches matches) {
  const auto tree = testing_support::runProgram("/usr/bin/xwininfo", {"-root", "-tree"}, "");
  std::vector<std::string> ids;
  std::istringstream lines(tree.out);
  for (std::string line; std::getline(lines, line);) {
    // "     0x200003 "Title": ("class" "Class")  640x480+0+0  +0+0"
    const auto open = line.find(" \"");
    // Ending at `": (` rather than at the next quote keeps a title that itself holds quotes whole.
    // In the sample, `open` is the blank before the quote and `close` is open + 7, which leaves
    // the 5 characters of Title. An untitled window may still match between its two class names,
    // but no `": (` follows there, so it is skipped.
    const auto close = open == std::string::npos ? open : line.find("\": (", open + 2);
    if (close == std::string::npos || !matches(std::string_view(line).substr(open + 2, close - open - 2)))
      continue;
    std::istringstream words(line);
    std::string id;
    words >> id;
    ids.push_back(id);
  }
  return ids;
}

}  // namespace

std::vector<std::string> windowsTitled(std::string_view title) {
  return windowsWhere([title](std::string_view shown) { return shown == title; });
}

std::vector<std::string> windowsTitledWith(std::string_view part) {
  return windowsWhere([part](std::string_view shown) { return shown.find(part) != std::string_view::npos; });
}

int windowProcessId(const std::string& windowId) {
  const auto property = testing_support::runProgram("/usr/bin/xprop", {"-id", windowId, "_NET_WM_PID"}, "");
  // A window without the property prints no " = " and gives -1.
  const auto equals = property.out.find(" = ");
  return equals == std::string::npos ? -1 : std::atoi(property.out.c_str() + equals + 3);
}

std::optional<std::string> viewableWindowTitled(std::string_view title) {
  for (const auto& id : windowsTitled(title))
    if (testing_support::runProgram("/usr/bin/xwininfo", {"-id", id}, "").out.find("IsViewable") !=
        std::string::npos)
      return id;
  return std::nullopt;
}

std::vector<int> childrenRunning(int parent, const std::vector<std::string>& commandLine) {
  std::vector<int> found;
  for (const auto& process : runningProcesses())
    if (process.parent == parent && commandLineOf(process.id) == commandLine)
      found.push_back(process.id);
  return found;
}

void ShellApp::SetUp() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // A parameterised test's name holds slashes, which would nest directories:
  // Navigation/EngineRefusal becomes Navigation_EngineRefusal.
  for (char& c : name)
    if (c == '/')
      c = '_';
  dataHome_ = fs::path(std::getenv("HOME")) / "tests" / name;
  fs::create_directories(dataHome_);
}

fs::path ShellApp::page(const std::string& name, const std::map<std::string, std::string>& fill) {
  std::string text = readFile(fs::path(HX_SHELL_TEST_PAGES) / name);
  // The search resumes after the inserted value, so a value that contains its own placeholder
  // cannot loop for ever.
  for (const auto& [placeholder, value] : fill)
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
      text.replace(at, placeholder.size(), value);
  const fs::path path = dataHome_ / name;
  testing_support::writeWholeFile(path, text);
  return path;
}

testing_support::GroupedChild ShellApp::start(const Launch& launch) {
  platform::ProcessLaunch process;
  process.program = launch.program;
  process.arguments = launch.arguments;
  process.environmentAdditions = {{"XDG_DATA_HOME", dataHome_.string()},
                                  {"HX_TEST_PAGE", launch.testPage ? launch.testPage->string() : ""},
                                  {"HX_TEST_ALLOW_NAVIGATION", launch.alsoAllowNavigationTo},
                                  {"HX_TEST_BLOCK_LOOP_MS", std::to_string(launch.blockLoopFor.count())}};
  if (launch.startupWaitsAsShipped)
    process.environmentAdditions.emplace_back(testing_support::kLongStartupWaits.first, "");
  else
    process.environmentAdditions.push_back(testing_support::kLongStartupWaits);
  // A test running with the shipped waits may expect the timeout, so its log wait must read on
  // past it.
  startupTimeoutIsAFailure_ = !launch.startupWaitsAsShipped;
  process.environmentAdditions.insert(process.environmentAdditions.end(), launch.environment.begin(),
                                      launch.environment.end());
  auto child = testing_support::startGrouped(process);
  if (!child)
    throw std::runtime_error(child.error());
  return std::move(*child);
}

int ShellApp::waitFor(platform::ChildProcess& child, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!child.hasEnded()) {
    if (Clock::now() > deadline) {
      child.kill();
      (void)child.wait();
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  // -2 means no status could be had; like -1, it cannot be mistaken for a real exit status, which
  // is 0 to 255.
  return child.wait().value_or(-2);
}

bool ShellApp::waitForLogLine(const std::string& line, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // The blank before and the newline after make the text match to the line's end: "main UI
    // ready" is not found in "main UI ready after first paint", nor is a line still half written.
    if (readFile(logPath()).find(" " + line + "\n") != std::string::npos)
      return true;
    if (const auto timedOut =
            startupTimeoutIsAFailure_ ? testing_support::startupTimeoutLogged(dataHome_) : std::nullopt) {
      ADD_FAILURE() << testing_support::startupTimeoutMessage(*timedOut);
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// SIGUSR1 ends a process that has no handler for it, so call this only once the program is up, as
// the tests do by first waiting for a log line.
int ShellApp::quitFromTray(platform::ChildProcess& child) {
  ::kill(child.processId(), SIGUSR1);
  return waitFor(child, 20s);
}

}  // namespace hx::shell_test
