// halvex-bridge as a whole, with the development service, the hx-agent stand-in and a real keyring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "dev_service.h"
#include "run_program.h"
#include "scratch_home.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::DevService;
using testing_support::runProgram;

std::vector<json> replies(const std::string& text) {
  std::vector<json> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    result.push_back(json::parse(line));
  return result;
}

std::string requests(const std::vector<json>& list) {
  std::string text;
  for (const auto& request : list)
    text += request.dump() + "\n";
  return text;
}

class HalvexBridgeAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HX_DEV_AGENT_REPORT_MS", "100", 1);
    setenv("HX_DEV_AGENT_EXIT_WITH_PARENT", "1", 1);
    unsetenv("HX_DEV_AGENT_SCENARIO");
  }

  testing_support::ScratchHome home_{"bridge-agent"};
};

TEST_F(HalvexBridgeAgent, SignInListPowerAndSignOut) {
  DevService service;
  const auto run =
      runProgram(HALVEX_BRIDGE_PATH, {},
                 requests({
                     {{"id", 1},
                      {"cmd", "signIn"},
                      {"email", testing_support::kAliceEmail},
                      {"password", testing_support::kAlicePassword},
                      {"name", "Lab PC"}},
                     {{"id", 2}, {"cmd", "status"}},
                     {{"id", 3}, {"cmd", "hosts"}},
                     {{"id", 4}, {"cmd", "powerHost"}, {"deviceId", "alice-desk"}, {"action", "lock"}},
                     {{"id", 5}, {"cmd", "signOut"}},
                     {{"id", 6}, {"cmd", "status"}},
                 }));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto got = replies(run.out);
  ASSERT_EQ(got.size(), 6u) << run.out;
  ASSERT_EQ(got[0].value("ok", false), true) << got[0].dump();

  const json signedIn = got[1].at("status");
  EXPECT_EQ(signedIn.at("enrolled"), true);
  EXPECT_EQ(signedIn.at("signedIn"), true);
  EXPECT_EQ(signedIn.at("agentRunning"), true);
  EXPECT_EQ(signedIn.at("machineName"), "Lab PC");

  const std::string thisPc =
      json::parse(std::ifstream(home_.halvexFolder() / "agent.json")).at("device_id").get<std::string>();
  ASSERT_EQ(got[2].value("ok", false), true) << got[2].dump();
  std::vector<std::string> listed;
  for (const auto& machine : got[2].at("machines"))
    listed.push_back(machine.at("deviceId"));
  EXPECT_EQ(listed, (std::vector<std::string>{"alice-desk", "alice-attic"}));
  EXPECT_EQ(std::count(listed.begin(), listed.end(), thisPc), 0);

  EXPECT_EQ(got[3], (json{{"id", 4}, {"ok", true}}));
  EXPECT_EQ(got[4], (json{{"id", 5}, {"ok", true}, {"maydayStopping", false}}));
  const json signedOut = got[5].at("status");
  EXPECT_EQ(signedOut.at("signedIn"), false);
  EXPECT_EQ(signedOut.at("agentRunning"), false);
  EXPECT_EQ(signedOut.at("enrolled"), true);
  EXPECT_EQ(signedOut.at("machineName"), "Lab PC");
  EXPECT_EQ(run.out.find(testing_support::kAlicePassword), std::string::npos);
  EXPECT_EQ(run.err.find(testing_support::kAlicePassword), std::string::npos);
}

TEST_F(HalvexBridgeAgent, SignInAgainstAStoppedServiceFailsWithTheAgentsWords) {
  const auto run = runProgram(HALVEX_BRIDGE_PATH, {},
                              requests({{{"id", 1},
                                         {"cmd", "signIn"},
                                         {"email", testing_support::kAliceEmail},
                                         {"password", testing_support::kAlicePassword},
                                         {"name", "Lab PC"}},
                                        {{"id", 2}, {"cmd", "status"}}}));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto got = replies(run.out);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].value("ok", true), false);
  EXPECT_TRUE(got[0].value("error", "").starts_with("couldn't reach the Halvex service: ")) << got[0].dump();
  EXPECT_EQ(got[1].at("status").at("signedIn"), false);
  EXPECT_EQ(got[1].at("status").at("agentRunning"), false);
}

TEST_F(HalvexBridgeAgent, WithNoAgentAnywhereStartingFailsWithTheSystemsWords) {
  // A copy of the bridge in a folder of its own, with nothing named hx-agent beside it or on PATH.
  fs::create_directories(home_.root() / "alone");
  fs::copy_file(HALVEX_BRIDGE_PATH, home_.root() / "alone/halvex-bridge");
  const std::string path = getenv("PATH");
  setenv("PATH", (home_.root() / "alone").c_str(), 1);
  const auto run = runProgram(
      (home_.root() / "alone/halvex-bridge").string(), {},
      requests({{{"id", 1}, {"cmd", "startAgent"}},
                {{"id", 2}, {"cmd", "signIn"}, {"email", "a@b.test"}, {"password", "pw"}, {"name", "PC"}}}));
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto got = replies(run.out);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(
      got[0],
      (json{{"id", 1}, {"ok", false}, {"error", "couldn't start hx-agent: No such file or directory"}}));
  EXPECT_EQ(got[1],
            (json{{"id", 2}, {"ok", false}, {"error", "couldn't run hx-agent: No such file or directory"}}));
}

TEST_F(HalvexBridgeAgent, OpenHomeUsesTheDefaultHandlerOrSaysWhyNot) {
  // A browser of our own, registered as the default for https, that writes down what it was given.
  const fs::path applications = home_.dataHome() / "applications";
  fs::create_directories(applications);
  const fs::path opened = home_.root() / "opened.txt";
  const fs::path browser = home_.root() / "browser.sh";
  std::ofstream(browser) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\n";
  fs::permissions(browser, fs::perms::owner_all);
  std::ofstream(applications / "test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Browser\n"
      << "Exec=" << browser.string() << " %u\n"
      << "MimeType=x-scheme-handler/https;\n";
  setenv("XDG_DATA_DIRS", (home_.root() / "none").c_str(), 1);

  const auto unhandled = runProgram(HALVEX_BRIDGE_PATH, {}, requests({{{"id", 1}, {"cmd", "openHome"}}}));
  const json failed = replies(unhandled.out).at(0);
  EXPECT_EQ(failed.value("ok", true), false);
  const std::string prefix = "couldn't open the Halvex home page: ";
  EXPECT_TRUE(failed.value("error", "").starts_with(prefix)) << failed.dump();
  EXPECT_GT(failed.value("error", "").size(), prefix.size()) << "the system's own words follow";

  std::ofstream(home_.configHome() / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n";
  const auto handled = runProgram(HALVEX_BRIDGE_PATH, {}, requests({{{"id", 1}, {"cmd", "openHome"}}}));
  EXPECT_EQ(replies(handled.out).at(0), (json{{"id", 1}, {"ok", true}}));
  std::string seen;
  for (int i = 0; i < 500 && seen.empty(); ++i) {
    std::ifstream file(opened);
    seen.assign(std::istreambuf_iterator<char>(file), {});
    if (seen.empty())
      usleep(10'000);
  }
  EXPECT_EQ(seen, HALVEX_HOME_PAGE);
}

}  // namespace
}  // namespace hx
