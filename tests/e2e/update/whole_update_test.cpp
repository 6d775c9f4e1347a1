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

namespace hx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::DevService;

TEST(WholeUpdate, TheAgentsMarkerEndsInTheInstallerAndAnExitWithStatusZero) {
  const fs::path home = std::getenv("HOME");
  const fs::path downloads = home / "downloads";
  fs::create_directories(downloads);
  fs::copy_file(DevService::demoInstallerFile(), downloads / "Halvex-Setup-0.15.0.run");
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
                                {"HX_DEMO_INSTALLER_LOG", installerLog.string()}}});
  ASSERT_TRUE(program) << program.error();

  // The installer's line marks when it ran; the program must still be there then, and end soon after.
  const auto deadline = Clock::now() + 60s;
  while (!fs::exists(installerLog) && Clock::now() < deadline && !program->hasEnded())
    std::this_thread::sleep_for(5ms);
  const auto installerRan = Clock::now();
  ASSERT_TRUE(fs::exists(installerLog)) << "the installer never ran";
  EXPECT_FALSE(program->hasEnded()) << "the program ended before its installer ran";
  while (!program->hasEnded() && Clock::now() < installerRan + 10s)
    std::this_thread::sleep_for(5ms);
  const auto ended = Clock::now();
  ASSERT_TRUE(program->hasEnded());
  EXPECT_EQ(program->wait().value_or(-1), 0);
  // The program waits 400 ms after starting the installer; the installer's own start takes part of that.
  EXPECT_GE(ended - installerRan, 200ms);
  EXPECT_EQ(testing_support::readWholeFile(installerLog), "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART\n");
  EXPECT_EQ(service.requests("/downloads/latest-envelope.json").size(), 1u);
  EXPECT_EQ(service.requests("/downloads/Halvex-Setup-0.15.0.run").size(), 1u);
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
  // A few seconds of download, so that it completes once the session has started.
  service.setUpdate({{"installer", {{"mode", "slow"}, {"bytes", installerSize / 10}}}});

  fs::create_directories(scratch.halvexFolder());
  std::ofstream(scratch.halvexFolder() / "agent.json") << R"({"device_id":"update-pc","name":"Update PC"})";
  const std::string requestId = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string nonce = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
  const std::string helper =
      R"("helper":{"email":"helper@example.test","verified":true},"scopes":["view"],"expiresAt":${NOW+300000}})";
  const nlohmann::json support{
      {"steps",
       {{{"emit",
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
      nlohmann::json{{"run", {{"report", false}, {"lines", {{{"afterMs", 200}, {"text", "HX_UPDATE_NOW"}}}}}},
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
                                {"HX_DEMO_INSTALLER_LOG", installerLog.string()}}});
  ASSERT_TRUE(program) << program.error();

  // The helper is allowed in while the installer is still arriving.
  const auto until = [&](const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition() && Clock::now() < deadline && !program->hasEnded())
      std::this_thread::sleep_for(20ms);
    return condition();
  };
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
