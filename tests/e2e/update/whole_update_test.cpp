// A whole update in the real program under Xvfb: the enrolled PC's agent (the stand-in) asks for it, and
// Halvex fetches the development service's signed envelope, downloads and verifies the demo installer,
// starts it with its three switches, and ends with status 0 about 400 ms later. Runs inside
// tests/support/with-display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "dev_service.h"
#include "platform/child_process.h"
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
  std::ofstream(scenario) << nlohmann::json{{"run",
                                             {{"report", false},
                                              {"lines", {{{"afterMs", 1500}, {"text", "HX_UPDATE_NOW"}}}}}}}
                                 .dump();
  const fs::path installerLog = home / "installer.log";

  auto program =
      platform::startProcess({.program = HX_HALVEX_BIN,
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

}  // namespace
}  // namespace hx
