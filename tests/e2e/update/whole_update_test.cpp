// A whole update in the real program under Xvfb: the enrolled PC's agent (the stand-in) asks for it, and
// Halvex fetches the development service's signed envelope, downloads and verifies the demo installer,
// starts it with its three switches, and ends with status 0 about 400 ms later. Runs inside
// tests/support/with-display.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "dev_service.h"
#include "grouped_child.h"
#include "scratch_home.h"
#include "startup_timeout.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::DevService;

// Polls the condition until it holds, the program has ended or the limit passes; the last answer is the
// result. Fails at once when the program's start-up timed out, as no reply would come then.
bool untilOrEnded(platform::ChildProcess& program, const fs::path& dataHome,
                  const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition() && Clock::now() < deadline && !program.hasEnded()) {
    if (const auto timedOut = testing_support::startupTimeoutLogged(dataHome)) {
      ADD_FAILURE() << testing_support::startupTimeoutMessage(*timedOut);
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

// The staged installer once all of it has arrived: the download is over, and only the checks and the
// hand-off remain.
bool downloadComplete(const fs::path& stagingFolder, std::uintmax_t size) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(stagingFolder, error)) {
    if (entry.path().filename().string().starts_with("Halvex-Setup-") && entry.file_size(error) == size)
      return true;
  }
  return false;
}

TEST(WholeUpdate, TheAgentsMarkerEndsInTheInstallerAndAnExitWithStatusZero) {
  const fs::path home = std::getenv("HOME");
  const fs::path dataHome = std::getenv("XDG_DATA_HOME");
  const fs::path downloads = home / "downloads";
  fs::create_directories(downloads);
  fs::copy_file(DevService::demoInstallerFile(), downloads / "Halvex-Setup-0.15.0.run");
  const auto installerSize = fs::file_size(downloads / "Halvex-Setup-0.15.0.run");
  testing_support::DevServiceOptions options;
  options.updateKeyFile = DevService::devUpdateKeyFile();
  options.downloadsDir = downloads.string();
  DevService service(options);

  // An enrolled PC, so the agent starts with the program; the agent asks for the update shortly after.
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::create_directories(config / "Halvex");
  std::ofstream(config / "Halvex" / "agent.json") << R"({"device_id":"update-pc","name":"Update PC"})";
  const fs::path scenario = home / "scenario.json";
  testing_support::writeWholeFile(
      scenario,
      nlohmann::json{
          {"run", {{"report", false}, {"lines", {{{"afterMs", 1500}, {"text", "HX_UPDATE_NOW"}}}}}}}
          .dump());
  const fs::path installerLog = home / "installer.log";

  auto program = testing_support::startGrouped(
      {.program = HX_HALVEX_BIN,
       .arguments = {},
       .environmentAdditions = {{"HX_DEV_AGENT_SCENARIO", scenario.string()},
                                {"HX_DEV_AGENT_EXIT_WITH_PARENT", "1"},
                                {"HX_DEMO_INSTALLER_LOG", installerLog.string()},
                                testing_support::kLongStartupWaits}});
  ASSERT_TRUE(program) << program.error();

  // The whole download is there before the installer is checked and started, and the program makes way
  // 400 ms after that start: so it ends at least that long after the download is seen complete, less the
  // time this test may take to see it (a generous 200 ms).
  ASSERT_TRUE(untilOrEnded(
      *program, dataHome, [&] { return downloadComplete(dataHome / "Halvex", installerSize); }, 60s))
      << "the download never completed";
  const auto downloaded = Clock::now();
  ASSERT_TRUE(untilOrEnded(
      *program, dataHome, [&] { return program->hasEnded(); }, 30s))
      << "the program stayed";
  const auto ended = Clock::now();
  EXPECT_EQ(program->wait().value_or(-1), 0);
  EXPECT_GE(ended - downloaded, 200ms) << "the program did not wait after starting its installer";
  // The installer runs on after the program; on a busy machine its own start may take a while.
  ASSERT_TRUE(testing_support::eventually([&] { return fs::exists(installerLog); }, 30s))
      << "the installer never ran";
  EXPECT_EQ(testing_support::readWholeFile(installerLog), "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART\n");
  EXPECT_EQ(service.requests("/downloads/latest-envelope.json").size(), 1u);
  EXPECT_EQ(service.requests("/downloads/Halvex-Setup-0.15.0.run").size(), 1u);
}

// An update whose download completes while a helper is connected through Quick Support waits: the program
// stays, with the session, until support has ended; then the installer runs and the program makes way.
TEST(WholeUpdate, WaitsForALiveQuickSupportSessionToEnd) {
  const testing_support::ScratchHome scratch("support-update");
  const fs::path home = scratch.home();
  const fs::path downloads = home / "downloads";
  fs::create_directories(downloads);
  fs::copy_file(DevService::demoInstallerFile(), downloads / "Halvex-Setup-0.15.0.run");
  const auto installerSize = fs::file_size(downloads / "Halvex-Setup-0.15.0.run");
  testing_support::DevServiceOptions options;
  options.updateKeyFile = DevService::devUpdateKeyFile();
  options.downloadsDir = downloads.string();
  DevService service(options);
  // Twenty seconds of download, which the helper's question waits for (below): the approval, the page's
  // answer and the decision then take a small part of that, even on a busy machine.
  service.setUpdate({{"installer", {{"mode", "slow"}, {"bytes", installerSize / 20 + 1}}}});

  // The agent asks for the update as soon as it runs: Quick Support pauses it once the page starts support.
  fs::create_directories(scratch.halvexFolder());
  std::ofstream(scratch.halvexFolder() / "agent.json") << R"({"device_id":"update-pc","name":"Update PC"})";
  const fs::path questionGate = home / "ask-now";
  const std::string requestId = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string nonce = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
  const std::string helper =
      R"("helper":{"email":"helper@example.test","verified":true},"scopes":["view"],"expiresAt":${NOW+300000}})";
  const nlohmann::json support{
      {"steps",
       {{{"waitForFile", questionGate.string()}},
        {{"emit",
          "HX_MAYDAY_INVITE {\"code\":\"123456\",\"joinUrl\":\"${ORIGIN}/connect/qr#v=1&t="
          "q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3A\",\"expiresAt\":${NOW+600000},\"scopes\":[\"view\"]"
          "}"}},
        {{"emit", "HX_MAYDAY_APPROVAL {\"requestId\":\"" + requestId + "\",\"approvalNonce\":\"" + nonce +
                      "\",\"stage\":\"view\"," + helper}},
        {{"awaitPrefix", "HX_MAYDAY_DECISION "}},
        {{"emit", "HX_MAYDAY_ACTIVE {\"session\":\"7c9e6679-7425-40de-944b-e07fc1f90ae7\",\"requestId\":\"" +
                      requestId + "\",\"scopes\":[\"view\"]}"}}}}};
  const fs::path scenario = home / "scenario.json";
  testing_support::writeWholeFile(
      scenario,
      nlohmann::json{{"run", {{"report", false}, {"lines", {{{"afterMs", 0}, {"text", "HX_UPDATE_NOW"}}}}}},
                     {"mayday", support}}
          .dump());
  const fs::path installerLog = home / "installer.log";
  const fs::path controlLog = home / "control.log";

  auto program = testing_support::startGrouped(
      {.program = HX_HALVEX_TESTBUILD_BIN,
       .arguments = {},
       .environmentAdditions = {{"HX_TEST_PAGE", HX_UPDATE_TEST_PAGES "/support-session.html"},
                                {"HX_DEV_AGENT_SCENARIO", scenario.string()},
                                {"HX_DEV_AGENT_EXIT_WITH_PARENT", "1"},
                                {"HX_DEV_AGENT_CONTROL_LOG", controlLog.string()},
                                {"HX_DEMO_INSTALLER_LOG", installerLog.string()},
                                testing_support::kLongStartupWaits}});
  ASSERT_TRUE(program) << program.error();
  const auto until = [&](const std::function<bool()>& condition, std::chrono::seconds limit) {
    return untilOrEnded(*program, scratch.dataHome(), condition, limit);
  };

  // Once the download is under way the helper asks, and is allowed in while the installer still arrives.
  ASSERT_TRUE(until([&] { return !service.requests("/downloads/Halvex-Setup-0.15.0.run").empty(); }, 60s))
      << "the download never began; the service saw " << service.requests().dump();
  std::ofstream(questionGate).close();
  ASSERT_TRUE(until(
      [&] {
        return testing_support::readWholeFile(controlLog).find("HX_MAYDAY_DECISION") != std::string::npos;
      },
      60s))
      << "the helper was never allowed in";
  ASSERT_FALSE(downloadComplete(scratch.dataHome() / "Halvex", installerSize))
      << "the download was over before the session started; the test shows nothing";

  // The download completes during the session; the program and the session stay.
  ASSERT_TRUE(until([&] { return downloadComplete(scratch.dataHome() / "Halvex", installerSize); }, 60s))
      << "the download never completed";
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(program->hasEnded()) << "the update ended the program during a Quick Support session";
  EXPECT_FALSE(fs::exists(installerLog)) << "the installer ran during a Quick Support session";

  // Closing the window ends support safely; then the update goes ahead.
  ::kill(program->processId(), SIGUSR2);
  ASSERT_TRUE(until([&] { return fs::exists(installerLog); }, 30s))
      << "the update was not taken after support";
  EXPECT_NE(testing_support::readWholeFile(controlLog).find("HX_MAYDAY_REVOKE"), std::string::npos);
  ASSERT_TRUE(until([&] { return program->hasEnded(); }, 10s));
  EXPECT_EQ(program->wait().value_or(-1), 0);
}

}  // namespace
}  // namespace hx
