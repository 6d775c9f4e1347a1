// The program itself in WebKitGTK under Xvfb: smoke mode, the content security policy, the IPC sender
// check, the normal mode from start to a quit through the tray, and the watchdog's recovery offer while the
// event loop is stuck. Runs inside tests/support/with-display.
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "counting_server.h"
#include "run_program.h"
#include "shell/startup_recovery.h"
#include "shell_app_fixture.h"

namespace hx {
namespace {

using namespace std::chrono_literals;
using namespace shell_test;
using Clock = std::chrono::steady_clock;

TEST_F(ShellApp, SmokeModeExitsZeroWhenThePageIsReady) {
  auto child = start({.program = HX_HALVEX_BIN, .arguments = {"--ui-smoke"}});
  EXPECT_EQ(waitFor(child, 90s), 0);
  // The smoke mode writes no startup log.
  EXPECT_FALSE(fs::exists(logPath()));
}

TEST_F(ShellApp, SmokeModeExitsOneAfterTenSecondsWithoutReadiness) {
  const auto started = Clock::now();
  auto child = start({.program = HX_HALVEX_TESTBUILD_BIN,
                      .arguments = {"--ui-smoke"},
                      .testPage = page("never-ready.html"),
                      .startupWaitsAsShipped = true});
  EXPECT_EQ(waitFor(child, 40s), 1);
  EXPECT_GE(Clock::now() - started, 10s);
}

TEST_F(ShellApp, PolicyBlocksFetchImagesLinksAndNewWindows) {
  testing_support::CountingServer server;
  auto child = start({.program = HX_HALVEX_TESTBUILD_BIN,
                      .arguments = {"--ui-smoke"},
                      .testPage = page("policy-probe.html", {{"@PORT@", std::to_string(server.port())}})});
  // Ready is sent only after both violations were reported and the document is still the local one.
  EXPECT_EQ(waitFor(child, 90s), 0);
  EXPECT_EQ(server.requests(), 0);
}

// A document that is not the local one, inside the page or in its place, that posts on the bridge.
struct ForeignSender {
  const char* name;
  const char* page;
  // The test build lets that document load; the program itself refuses every navigation away from the page.
  bool navigatesAway;
};

class ForeignDocument : public ShellApp, public ::testing::WithParamInterface<ForeignSender> {};

// Serves the navigated-to document, which posts on the bridge like the page: window.ipc is in every document.
class ForeignPageServer {
 public:
  ForeignPageServer() {
    server_.Get("/foreign.html", [this](const httplib::Request&, httplib::Response& response) {
      ++served_;
      response.set_content(
          "<!doctype html><script>window.ipc.postMessage(JSON.stringify({cmd:'uiReady'}))</script>",
          "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] {
      server_.listen_after_bind();
      ended_ = true;
    });
    // A stop() before the server runs does nothing, and the destructor's join would then wait for ever.
    while (!server_.is_running() && !ended_)
      std::this_thread::sleep_for(1ms);
  }
  ~ForeignPageServer() {
    server_.stop();
    serving_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/foreign.html"; }
  int served() const { return served_; }

 private:
  httplib::Server server_;
  std::atomic<bool> ended_ = false;
  int port_ = 0;
  std::atomic<int> served_ = 0;
  std::thread serving_;
};

TEST_P(ForeignDocument, ItsMessageIsRejectedAndLogged) {
  ForeignPageServer foreign;
  auto child = start({.program = HX_HALVEX_TESTBUILD_BIN,
                      .testPage = page(GetParam().page, {{"@FOREIGN@", foreign.url()}}),
                      .alsoAllowNavigationTo = GetParam().navigatesAway ? foreign.url() : "about:srcdoc"});
  ASSERT_TRUE(waitForLogLine("main UI ready after first paint", 60s)) << readFile(logPath());
  EXPECT_TRUE(waitForLogLine("rejected IPC from a non-local document", 10s)) << readFile(logPath());
  if (GetParam().navigatesAway) {
    EXPECT_EQ(foreign.served(), 1) << "the foreign document was never shown";
  }
  EXPECT_EQ(quitFromTray(child), 0);
}

INSTANTIATE_TEST_SUITE_P(IpcSenderCheck, ForeignDocument,
                         ::testing::Values(ForeignSender{"Frame", "foreign-sender.html", false},
                                           ForeignSender{"NavigatedTo", "navigate-away.html", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellApp, NormalModeStartsLogsAndQuitsFromTheTray) {
  auto child = start({.program = HX_HALVEX_TESTBUILD_BIN});
  ASSERT_TRUE(waitForLogLine("main UI ready after first paint", 60s)) << readFile(logPath());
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
  auto child = start({.program = HX_HALVEX_TESTBUILD_BIN, .testPage = page("close-reload.html")});
  ASSERT_TRUE(waitForLogLine("main UI ready after first paint", 60s)) << readFile(logPath());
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
  auto child = start({.program = HX_HALVEX_TESTBUILD_BIN, .testPage = page("request-reply.html")});
  EXPECT_TRUE(waitForLogLine("main UI ready after first paint", 60s)) << readFile(logPath());
  EXPECT_EQ(quitFromTray(child), 0);
}

TEST_F(ShellApp, WatchdogOffersThePortalFromItsOwnProcessWhileTheLoopIsStuck) {
  const std::string watchdogLine(kWatchdogLogLine);
  const std::string checkLine(kStartupCheckLogLine);
  const std::string pageFinished = "main page finished: halvex://localhost/index.html";
  // The loop is busy from its first moment, well past the watchdog's ten seconds, so the startup check
  // and every page report wait behind it.
  auto child = start({.program = HX_HALVEX_TESTBUILD_BIN,
                      .testPage = page("never-ready.html"),
                      .blockLoopFor = 20s,
                      .startupWaitsAsShipped = true});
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
