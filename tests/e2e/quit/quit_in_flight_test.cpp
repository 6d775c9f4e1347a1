// Quitting the real program while work is in flight on other threads: a burst of hosts requests queued for
// the general worker, one machine list that the development service holds, and an update download
// streaming on the agent's output reader; or a viewer ticket that the tray's Connect to waits for. The
// program must end with status 0, which under the
// sanitizer builds also means that nothing touched memory torn down by the exit. Runs inside
// tests/support/with-display and then tests/support/with-keyring, so the account's token is in a real
// Secret Service.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "dev_service.h"
#include "grouped_child.h"
#include "platform/credential_store.h"
#include "process_list.h"
#include "run_program.h"
#include "scratch_home.h"
#include "service/account_session.h"
#include "service/service_client.h"
#include "startup_timeout.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using testing_support::DevService;

std::string logInForToken() {
  const ServiceOutcome outcome = serviceRequest(
      "POST", "/api/login", "",
      json{{"email", testing_support::kAliceEmail}, {"password", testing_support::kAlicePassword}});
  const auto body = readJsonBody(outcome.response);
  return body && body->contains("token") ? body->at("token").get<std::string>() : std::string();
}

// Polls the condition until it holds or the limit passes; fails at once when the program's start-up timed
// out, as no reply would come then.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (const auto timedOut = testing_support::startupTimeoutLogged(dataHome != nullptr ? dataHome : "")) {
      ADD_FAILURE() << testing_support::startupTimeoutMessage(*timedOut);
      return false;
    }
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A signed-in, enrolled PC whose agent (the stand-in) plays the scenario's "run" member.
void signInThisPc(const json& runScenario) {
  const std::string token = logInForToken();
  ASSERT_FALSE(token.empty());
  ASSERT_TRUE(platform::systemCredentialStore().write(kAccountCredentialTarget, "Halvex account", token));
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::create_directories(config / "Halvex");
  std::ofstream(config / "Halvex" / "app.json")
      << json{{"email", testing_support::kAliceEmail}, {"machine_name", "Lab PC"}}.dump();
  std::ofstream(config / "Halvex" / "agent.json") << R"({"device_id":"quit-pc","name":"Lab PC"})";
  testing_support::writeWholeFile(fs::path(std::getenv("HOME")) / "scenario.json",
                                  json{{"run", runScenario}}.dump());
}

// The program, in a process group of its own that ends with the returned record.
Result<testing_support::GroupedChild> startProgram(
    std::vector<std::pair<std::string, std::string>> environment) {
  environment.emplace_back("HX_DEV_AGENT_SCENARIO",
                           (fs::path(std::getenv("HOME")) / "scenario.json").string());
  environment.emplace_back("HX_DEV_AGENT_EXIT_WITH_PARENT", "1");
  environment.push_back(testing_support::kLongStartupWaits);
  return testing_support::startGrouped(
      {.program = HX_HALVEX_TESTBUILD_BIN, .arguments = {}, .environmentAdditions = std::move(environment)});
}

TEST(QuitInFlight, EndsWithStatusZeroWhileRequestsAndADownloadAreUnderway) {
  const fs::path home = std::getenv("HOME");
  const fs::path downloads = home / "downloads";
  fs::create_directories(downloads);
  testing_support::DevServiceOptions options;
  options.updateKeyFile = DevService::devUpdateKeyFile();
  options.downloadsDir = downloads.string();
  DevService service(options);
  // 2 GiB at 64 MiB a second: the download is busy reading, hashing and writing when the program quits.
  service.setUpdate({{"installer", {{"mode", "slow"}, {"bytes", 64 << 20}, {"size", 2048ll << 20}}}});
  // The first machine list asked for is held until long after the quit; the rest are answered at once.
  service.setFault({{"path", "/api/machines"}, {"delayMs", 30000}});

  // The agent asks for the update at once.
  ASSERT_NO_FATAL_FAILURE(
      signInThisPc({{"report", false}, {"lines", {{{"afterMs", 200}, {"text", "HX_UPDATE_NOW"}}}}}));
  auto program = startProgram({{"HX_TEST_PAGE", HX_QUIT_TEST_PAGES "/hosts-in-flight.html"}});
  ASSERT_TRUE(program) << program.error();

  // One machine list is held, the page's burst is being worked through, and the download is arriving.
  ASSERT_TRUE(eventually([&] { return service.requests("/api/machines").size() >= 20; }, 60s))
      << service.requests().dump();
  ASSERT_TRUE(
      eventually([&] { return !service.requests("/downloads/Halvex-Setup-0.15.0.run").empty(); }, 60s))
      << service.requests().dump();
  std::this_thread::sleep_for(1s);
  ASSERT_FALSE(program->hasEnded());

  ::kill(program->processId(), SIGUSR1);  // "Quit Halvex" through the tray's own menu item
  ASSERT_TRUE(eventually([&] { return program->hasEnded(); }, 20s)) << "the program did not quit";
  EXPECT_EQ(program->wait().value_or(-1), 0);
  platform::systemCredentialStore().remove(kAccountCredentialTarget);
}

// The tray's Connect to asks for the viewer ticket off the event loop: while the service holds the ticket,
// a second choice of the same machine asks nothing more, and Quit still ends the program at once.
TEST(QuitInFlight, QuitsAtOnceWhileTheTraysConnectWaitsForASilentService) {
  DevService service;
  service.setFault({{"path", "/api/viewer-ticket"}, {"delayMs", 60000}, {"count", 5}});
  ASSERT_NO_FATAL_FAILURE(signInThisPc({{"report", false}, {"lines", json::array()}}));
  auto program = startProgram({});
  ASSERT_TRUE(program) << program.error();

  // Connect to fills once the tray's first machine list has arrived; until then the choice finds no item.
  ASSERT_TRUE(eventually(
      [&] {
        ::kill(program->processId(), SIGWINCH);  // the first machine of Connect to, through the tray's menu
        return !service.requests("/api/viewer-ticket").empty();
      },
      60s))
      << service.requests().dump();
  ::kill(program->processId(), SIGWINCH);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(service.requests("/api/viewer-ticket").size(), 1u) << "a second request for a pending machine";
  ASSERT_FALSE(program->hasEnded());

  const auto quitAt = Clock::now();
  ::kill(program->processId(), SIGUSR1);  // "Quit Halvex" through the tray's own menu item
  ASSERT_TRUE(eventually([&] { return program->hasEnded(); }, 20s)) << "the program did not quit";
  EXPECT_LT(Clock::now() - quitAt, 5s) << "Quit waited for the service";
  EXPECT_EQ(program->wait().value_or(-1), 0);
  platform::systemCredentialStore().remove(kAccountCredentialTarget);
}

// The children of the process with the word among their arguments.
std::vector<int> childrenRunning(int parent, const std::string& word) {
  std::vector<int> found;
  for (const auto& process : testing_support::runningProcesses())
    if (process.parent == parent && std::ranges::count(testing_support::commandLineOf(process.id), word) > 0)
      found.push_back(process.id);
  return found;
}

// Whether the process has a child running the agent in mode mayday.
bool supportProcessOf(int parent) {
  return !childrenRunning(parent, "mayday").empty();
}

// Quit while a support process never confirms the revocation: the window waits its bound, then offers to
// end the support process; ending it finishes the quit with status 0.
TEST(QuitInFlight, ASupportProcessThatNeverConfirmsCanBeEndedAfterTheBoundAndTheQuitFinishes) {
  // Neither signed in nor enrolled: the support process is the only agent.
  const testing_support::ScratchHome scratch("quit-overdue");
  const fs::path home = scratch.home();
  const fs::path controlLog = home / "overdue-control.log";
  // An invitation, then a support process that reads the stop and never answers it.
  testing_support::writeWholeFile(
      home / "scenario.json",
      json{{"mayday",
            {{"steps",
              {{{"emit",
                 "HX_MAYDAY_INVITE {\"code\":\"123456\",\"joinUrl\":\"${ORIGIN}/connect/qr#v=1&t="
                 "q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3A\",\"expiresAt\":${NOW+600000},"
                 "\"scopes\":[\"view\"]}"}},
               {{"await", "HX_MAYDAY_REVOKE"}},
               {{"sleepMs", 600000}}}}}}}
          .dump());
  auto program = startProgram({{"HX_TEST_PAGE", HX_QUIT_TEST_PAGES "/support-overdue.html"},
                               {"HX_DEV_AGENT_CONTROL_LOG", controlLog.string()}});
  ASSERT_TRUE(program) << program.error();
  // The page reports ready once the invitation has reached it.
  const fs::path startupLog = scratch.dataHome() / "Halvex" / "diagnostics" / "webview-startup.log";
  ASSERT_TRUE(eventually(
      [&] {
        return testing_support::readWholeFile(startupLog).find(" main UI ready after first paint\n") !=
               std::string::npos;
      },
      60s))
      << "the invitation never reached the page";
  ASSERT_TRUE(supportProcessOf(program->processId())) << "Quick Support is not running";
  ASSERT_FALSE(program->hasEnded());

  const auto quitAt = Clock::now();
  ::kill(program->processId(), SIGUSR1);  // "Quit Halvex" through the tray's own menu item
  ASSERT_TRUE(eventually([&] { return program->hasEnded(); }, 60s)) << "the quit never finished";
  const auto took = Clock::now() - quitAt;
  EXPECT_EQ(program->wait().value_or(-1), 0);
  EXPECT_GE(took, 20s) << "the quit did not wait for the revocation";
  EXPECT_LT(took, 40s);
  EXPECT_NE(testing_support::readWholeFile(controlLog).find("HX_MAYDAY_REVOKE"), std::string::npos);
}

// The ticket that the tray's Connect to waited for opens one viewer when it arrives, however often the
// machine was chosen meanwhile.
TEST(QuitInFlight, TheTraysConnectOpensOneViewerWhenTheSlowTicketArrives) {
  DevService service;
  service.setFault({{"path", "/api/viewer-ticket"}, {"delayMs", 3000}, {"count", 5}});
  ASSERT_NO_FATAL_FAILURE(signInThisPc({{"report", false}, {"lines", json::array()}}));
  auto program = startProgram({});
  ASSERT_TRUE(program) << program.error();
  ASSERT_TRUE(eventually(
      [&] {
        ::kill(program->processId(), SIGWINCH);
        return !service.requests("/api/viewer-ticket").empty();
      },
      60s))
      << service.requests().dump();
  ::kill(program->processId(), SIGWINCH);
  ::kill(program->processId(), SIGWINCH);

  ASSERT_TRUE(eventually([&] { return !service.viewerChecks().empty(); }, 30s))
      << "no viewer opened with the ticket";
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(service.requests("/api/viewer-ticket").size(), 1u);
  const std::vector<int> viewers = childrenRunning(program->processId(), "--viewer");
  EXPECT_EQ(viewers.size(), 1u);
  // A viewer opened from the tray is titled with the program's own name.
  using namespace std::string_literals;
  for (const int viewer : viewers)
    EXPECT_NE(testing_support::readProcFile("/proc/" + std::to_string(viewer) + "/cmdline")
                  .value_or("")
                  .find("\0--title\0Halvex\0"s),
              std::string::npos);
  const auto tree = testing_support::runProgram("/usr/bin/xwininfo", {"-root", "-tree"}, "");
  EXPECT_NE(tree.out.find("\"Halvex — Halvex\""), std::string::npos) << tree.out;
  for (const int viewer : viewers)
    ::kill(viewer, SIGKILL);  // viewers live on after a quit; this test ends its own

  ::kill(program->processId(), SIGUSR1);
  ASSERT_TRUE(eventually([&] { return program->hasEnded(); }, 20s)) << "the program did not quit";
  EXPECT_EQ(program->wait().value_or(-1), 0);
  platform::systemCredentialStore().remove(kAccountCredentialTarget);
}

// Connect to keeps the last machine list after sign-out; choosing a machine from it then asks the service
// for nothing and opens nothing. There is no later event to wait for, since nothing is the answer: the
// choice gets a few seconds, many times what an answer from the local service takes.
TEST(QuitInFlight, TheTraysConnectAfterSignOutAsksNothingAndOpensNothing) {
  DevService service;
  ASSERT_NO_FATAL_FAILURE(signInThisPc({{"report", false}, {"lines", json::array()}}));
  auto program = startProgram({{"HX_TEST_PAGE", HX_QUIT_TEST_PAGES "/sign-out-on-refusal.html"}});
  ASSERT_TRUE(program) << program.error();
  // Connect to fills once the tray's first machine list has arrived. One choice at a time, each given a
  // second to reach the service, so that no second viewer opens after the first has been closed.
  bool asked = false;
  for (int tries = 0; tries < 60 && !asked; ++tries) {
    ::kill(program->processId(), SIGWINCH);
    asked = eventually([&] { return !service.requests("/api/viewer-ticket").empty(); }, 1s);
  }
  ASSERT_TRUE(asked) << service.requests().dump();
  ASSERT_TRUE(eventually([&] { return !childrenRunning(program->processId(), "--viewer").empty(); }, 30s));
  for (const int viewer : childrenRunning(program->processId(), "--viewer"))
    ::kill(viewer, SIGKILL);
  ASSERT_TRUE(eventually([&] { return childrenRunning(program->processId(), "--viewer").empty(); }, 10s));
  ASSERT_EQ(service.requests("/api/viewer-ticket").size(), 1u);

  // The page signs out at the first machine list that the service refuses.
  service.setFault({{"path", "/api/machines"}, {"status", 503}, {"count", 100000}});
  ASSERT_TRUE(eventually(
      [] { return !platform::systemCredentialStore().read(kAccountCredentialTarget).has_value(); }, 30s))
      << "the page did not sign out";
  service.clearRequests();
  const auto visibleWindows = [] {
    return testing_support::runProgram("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", ""}, "").out;
  };
  const std::string shownBefore = visibleWindows();

  ::kill(program->processId(), SIGWINCH);
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(service.requests("/api/viewer-ticket"), json::array()) << "asked for a ticket while signed out";
  EXPECT_EQ(childrenRunning(program->processId(), "--viewer"), std::vector<int>());
  EXPECT_EQ(visibleWindows(), shownBefore) << "a window came up";
  ASSERT_FALSE(program->hasEnded());

  ::kill(program->processId(), SIGUSR1);
  ASSERT_TRUE(eventually([&] { return program->hasEnded(); }, 20s)) << "the program did not quit";
  EXPECT_EQ(program->wait().value_or(-1), 0);
}

}  // namespace
}  // namespace hx
