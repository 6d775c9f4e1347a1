// The program itself in WebKitGTK under Xvfb: smoke mode, the content security policy, the IPC sender
// check, the normal mode from start to a quit through the tray, and the watchdog's recovery offer while the
// event loop is stuck. Runs inside tests/support/with-display.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "counting_server.h"
#include "platform/child_process.h"
#include "run_program.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The X windows titled exactly `title`, by id.
std::vector<std::string> windowsTitled(std::string_view title) {
  const auto tree = testing_support::runProgram("/usr/bin/xwininfo", {"-root", "-tree"}, "");
  const std::string quoted = " \"" + std::string(title) + "\"";
  std::vector<std::string> ids;
  std::istringstream lines(tree.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(quoted) == std::string::npos)
      continue;
    std::istringstream words(line);
    std::string id;
    words >> id;
    ids.push_back(id);
  }
  return ids;
}

int windowProcessId(const std::string& windowId) {
  const auto property = testing_support::runProgram("/usr/bin/xprop", {"-id", windowId, "_NET_WM_PID"}, "");
  const auto equals = property.out.find(" = ");
  return equals == std::string::npos ? -1 : std::atoi(property.out.c_str() + equals + 3);
}

// The processes, zombies aside, whose parent is `parent` and whose whole command line is `commandLine`.
std::vector<int> childrenRunning(int parent, const std::vector<std::string>& commandLine) {
  std::string expected;
  for (const auto& argument : commandLine)
    expected += argument + '\0';
  std::vector<int> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // "pid (name) state parent ..."; the name may hold spaces and parentheses of its own.
    const std::string stat = readFile(entry.path() / "stat");
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
      continue;
    std::istringstream rest(stat.substr(nameEnd + 1));
    char state = 0;
    int parentId = 0;
    rest >> state >> parentId;
    if (parentId == parent && readFile(entry.path() / "cmdline") == expected)
      found.push_back(std::stoi(name));
  }
  return found;
}

template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

class ShellApp : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dataHome_ = fs::path(std::getenv("HOME")) / "tests" / test->name();
    fs::create_directories(dataHome_);
  }

  fs::path logPath() const { return dataHome_ / "Halvex" / "diagnostics" / "webview-startup.log"; }

  // A test page with the placeholders filled in, written where the test build can read it.
  fs::path page(const std::string& name, int port = 0) {
    std::string text = readFile(fs::path(HX_SHELL_TEST_PAGES) / name);
    for (auto at = text.find("@PORT@"); at != std::string::npos; at = text.find("@PORT@"))
      text.replace(at, 6, std::to_string(port));
    const fs::path path = dataHome_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  platform::ChildProcess start(const std::string& program, std::vector<std::string> arguments,
                               const std::optional<fs::path>& testPage = std::nullopt,
                               const std::string& alsoAllowNavigationTo = "",
                               std::chrono::milliseconds blockLoopFor = 0ms) {
    platform::ProcessLaunch launch;
    launch.program = program;
    launch.arguments = std::move(arguments);
    launch.environmentAdditions = {{"XDG_DATA_HOME", dataHome_.string()},
                                   {"HX_TEST_PAGE", testPage ? testPage->string() : ""},
                                   {"HX_TEST_ALLOW_NAVIGATION", alsoAllowNavigationTo},
                                   {"HX_TEST_BLOCK_LOOP_MS", std::to_string(blockLoopFor.count())}};
    auto child = platform::startProcess(launch);
    if (!child)
      throw std::runtime_error(child.error());
    return std::move(*child);
  }

  // The exit status, or -1 when the process had to be killed after the limit.
  static int waitFor(platform::ChildProcess& child, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!child.hasEnded()) {
      if (Clock::now() > deadline) {
        child.kill();
        (void)child.wait();
        return -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return child.wait().value_or(-2);
  }

  bool waitForLogLine(const std::string& line, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (readFile(logPath()).find(" " + line + "\n") != std::string::npos)
        return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Chooses "Quit Halvex" in the tray through the test build's signal seam; the status it exits with.
  int quitFromTray(platform::ChildProcess& child) {
    ::kill(child.processId(), SIGUSR1);
    return waitFor(child, 20s);
  }

  fs::path dataHome_;
};

TEST_F(ShellApp, SmokeModeExitsZeroWhenThePageIsReady) {
  auto child = start(HX_HALVEX_BIN, {"--ui-smoke"});
  EXPECT_EQ(waitFor(child, 30s), 0);
  // The smoke mode writes no startup log.
  EXPECT_FALSE(fs::exists(logPath()));
}

TEST_F(ShellApp, SmokeModeExitsOneAfterTenSecondsWithoutReadiness) {
  const auto started = Clock::now();
  auto child = start(HX_HALVEX_TESTBUILD_BIN, {"--ui-smoke"}, page("never-ready.html"));
  EXPECT_EQ(waitFor(child, 40s), 1);
  EXPECT_GE(Clock::now() - started, 10s);
}

TEST_F(ShellApp, PolicyBlocksFetchImagesLinksAndNewWindows) {
  testing_support::CountingServer server;
  auto child = start(HX_HALVEX_TESTBUILD_BIN, {"--ui-smoke"}, page("policy-probe.html", server.port()));
  // Ready is sent only after both violations were reported and the document is still the local one.
  EXPECT_EQ(waitFor(child, 30s), 0);
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(ShellApp, NormalModeRejectsAndLogsAMessageFromAnotherDocument) {
  // The test build lets the frame load; the program itself refuses every navigation away from the page.
  auto child = start(HX_HALVEX_TESTBUILD_BIN, {}, page("foreign-sender.html"), "about:srcdoc");
  ASSERT_TRUE(waitForLogLine("main UI ready after first paint", 30s)) << readFile(logPath());
  EXPECT_TRUE(waitForLogLine("rejected IPC from a non-local document", 1s)) << readFile(logPath());
  EXPECT_EQ(quitFromTray(child), 0);
}

TEST_F(ShellApp, NormalModeStartsLogsAndQuitsFromTheTray) {
  auto child = start(HX_HALVEX_TESTBUILD_BIN, {});
  ASSERT_TRUE(waitForLogLine("main UI ready after first paint", 30s)) << readFile(logPath());
  const std::string log = readFile(logPath());
  EXPECT_NE(log.find(" main WebView built with profile WebView2-main-v2 and origin "
                     "halvex://localhost/index.html\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" main page started: halvex://localhost/index.html\n"), std::string::npos) << log;
  EXPECT_TRUE(waitForLogLine("main page finished: halvex://localhost/index.html", 10s))
      << readFile(logPath());
  EXPECT_TRUE(fs::is_directory(dataHome_ / "Halvex" / "WebView2-main-v2"));
  EXPECT_EQ(quitFromTray(child), 0);
}

TEST_F(ShellApp, NormalModeClosingKeepsRunningAndTellsThePage) {
  auto child = start(HX_HALVEX_TESTBUILD_BIN, {}, page("close-reload.html"));
  ASSERT_TRUE(waitForLogLine("main UI ready after first paint", 30s)) << readFile(logPath());
  ::kill(child.processId(), SIGUSR2);
  // The close step evaluates the credential-retired script, and the page's reload shows in the log.
  const std::string finished = " main page finished: halvex://localhost/index.html\n";
  const auto deadline = Clock::now() + 20s;
  std::size_t loads = 0;
  while (Clock::now() < deadline && loads < 2) {
    const std::string log = readFile(logPath());
    loads = 0;
    for (auto at = log.find(finished); at != std::string::npos; at = log.find(finished, at + 1))
      ++loads;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(loads, 2u) << readFile(logPath());
  EXPECT_FALSE(child.hasEnded());
  EXPECT_EQ(quitFromTray(child), 0);
}

TEST_F(ShellApp, NormalModeAnswersARequestFromThePage) {
  // The page reports ready only from its reply handler, after the status reply to its own request.
  auto child = start(HX_HALVEX_TESTBUILD_BIN, {}, page("request-reply.html"));
  EXPECT_TRUE(waitForLogLine("main UI ready after first paint", 30s)) << readFile(logPath());
  EXPECT_EQ(quitFromTray(child), 0);
}

TEST_F(ShellApp, WatchdogOffersThePortalFromItsOwnProcessWhileTheLoopIsStuck) {
  const std::string watchdogLine = "main UI startup exceeded ten seconds; offering browser portal";
  const std::string checkLine = "main UI startup timed out; offering browser portal";
  const std::string pageFinished = "main page finished: halvex://localhost/index.html";
  // The loop is busy from its first moment, well past the watchdog's ten seconds, so the startup check
  // and every page report wait behind it.
  auto child = start(HX_HALVEX_TESTBUILD_BIN, {}, page("never-ready.html"), "", 20s);
  ASSERT_TRUE(waitForLogLine(watchdogLine, 30s)) << readFile(logPath());

  std::vector<std::string> offers;
  ASSERT_TRUE(eventually([&] { return !(offers = windowsTitled("Halvex startup recovery")).empty(); }, 5s))
      << "no recovery dialog while the loop is stuck";
  EXPECT_EQ(offers.size(), 1u);
  EXPECT_EQ(readFile(logPath()).find(" " + pageFinished + "\n"), std::string::npos)
      << "the dialog came only once the loop was free again";

  // The dialog belongs to a child whose command line is the flag alone and which shares no stream with
  // the program, so nothing of the program's can reach it and it holds none of the program's pipes open.
  const auto offerProcesses = childrenRunning(
      child.processId(), {fs::canonical(HX_HALVEX_TESTBUILD_BIN).string(), "--offer-browser-portal"});
  ASSERT_EQ(offerProcesses.size(), 1u);
  const int offerProcess = offerProcesses[0];
  EXPECT_EQ(windowProcessId(offers[0]), offerProcess);
  for (const char* stream : {"0", "1", "2"})
    EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(offerProcess) / "fd" / stream), "/dev/null")
        << stream;

  // Once the loop is free the startup check runs, finds the offer made, and neither logs nor retitles.
  ASSERT_TRUE(waitForLogLine(pageFinished, 30s)) << readFile(logPath());
  EXPECT_EQ(windowsTitled("Halvex startup recovery"), offers) << "the offer is still up";
  EXPECT_FALSE(windowsTitled("Halvex").empty());
  EXPECT_TRUE(windowsTitled("Halvex \u2014 startup recovery").empty());

  // Escape answers No: the offer process ends and is reaped, and the program runs on.
  // GTK ignores a key event sent straight to its window; focus it and type, as a user would.
  testing_support::runProgram("/usr/bin/xdotool", {"windowfocus", "--sync", offers[0], "key", "Escape"}, "");
  EXPECT_TRUE(eventually([&] { return !fs::exists(fs::path("/proc") / std::to_string(offerProcess)); }, 10s))
      << "the answered offer process was left behind";
  EXPECT_TRUE(windowsTitled("Halvex startup recovery").empty());
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(child.hasEnded());

  // The quit is queued behind the startup check, so by now the check has certainly had its turn.
  EXPECT_EQ(quitFromTray(child), 0);
  const std::string log = readFile(logPath());
  EXPECT_EQ(log.find(" " + checkLine + "\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace hx
