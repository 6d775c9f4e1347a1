// The program itself in WebKitGTK under Xvfb: smoke mode, the content security policy, the IPC sender
// check, and the normal mode from start to a quit through the tray. Runs inside tests/support/with-display.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "counting_server.h"
#include "platform/child_process.h"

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
                               const std::string& alsoAllowNavigationTo = "") {
    platform::ProcessLaunch launch;
    launch.program = program;
    launch.arguments = std::move(arguments);
    launch.environmentAdditions = {{"XDG_DATA_HOME", dataHome_.string()},
                                   {"HX_TEST_PAGE", testPage ? testPage->string() : ""},
                                   {"HX_TEST_ALLOW_NAVIGATION", alsoAllowNavigationTo}};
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

}  // namespace
}  // namespace hx
