// halvex-bridge as a whole, on both systems: the development service, the hx-agent stand-in started for
// enrolment and for unattended access, the credential store, and start at login (an XDG autostart entry on
// Linux, the Run key through reg.exe on Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "autostart_probe.h"
#include "bridge_lines.h"
#include "dev_service.h"
#include "platform/credential_store.h"
#include "run_program.h"
#include "scratch_home.h"
#include "service/account_session.h"
#include "test_environment.h"

namespace hx {
namespace {

using nlohmann::json;
using testing_support::replyLines;
using testing_support::requestLines;
using testing_support::runProgram;

// The caller picks the id, which comes back in the reply. The name given here is the one the
// status reply must later show as the machine's name.
json signInAsAlice(int id) {
  return {{"id", id},
          {"cmd", "signIn"},
          {"email", testing_support::kAliceEmail},
          {"password", testing_support::kAlicePassword},
          {"name", "Lab PC"}};
}

// GoogleTest builds a fresh fixture for each test, so each one begins with a scratch home of its
// own. The home is a member and therefore exists before SetUp runs. The variables are set in the
// test's own process, before the bridge is started, so that the bridge and the agent it starts can
// inherit them.
class HalvexBridgeSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::setVariable("HX_DEV_AGENT_REPORT_MS", "100");
    testing_support::setVariable("HX_DEV_AGENT_EXIT_WITH_PARENT", "1");
    testing_support::unsetVariable("HX_DEV_AGENT_SCENARIO");
  }

  testing_support::ScratchHome home_{"bridge-sign-in"};
};

// Two separate runs of the bridge share one home, one service and one credential store. What the
// second run knows of the first can only come from what was stored, as no process lives through
// both. Within a run the requests are handed over together and the replies are checked by
// position, so they must come back in the order of the requests.
TEST_F(HalvexBridgeSignIn, SignsInThroughTheAgentListsActsStartsAtLoginAndSignsOut) {
  testing_support::DevService service;
  const auto first =
      runProgram(HALVEX_BRIDGE_PATH, {},
                 requestLines({
                     signInAsAlice(1),
                     {{"id", 2}, {"cmd", "status"}},
                     {{"id", 3}, {"cmd", "hosts"}},
                     {{"id", 4}, {"cmd", "powerHost"}, {"deviceId", "alice-desk"}, {"action", "lock"}},
                     {{"id", 5}, {"cmd", "setAutostart"}, {"on", true}},
                 }));
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  auto got = replyLines(first.out);
  // The count is asserted before any reply is indexed, since a missing reply would make the
  // accesses below run past the end of the vector.
  ASSERT_EQ(got.size(), 5u) << first.out;
  // The default is the opposite of what is expected, so a reply without an "ok" member fails here
  // too.
  ASSERT_EQ(got[0].value("ok", false), true) << got[0].dump();

  const json signedIn = got[1].at("status");
  EXPECT_EQ(signedIn.at("enrolled"), true);
  EXPECT_EQ(signedIn.at("signedIn"), true);
  EXPECT_EQ(signedIn.at("agentRunning"), true);
  EXPECT_EQ(signedIn.at("machineName"), "Lab PC");

  // The agent enrolled this PC and wrote its identity where the program reads it.
  const std::string thisPc =
      json::parse(std::ifstream(home_.halvexFolder() / "agent.json")).at("device_id").get<std::string>();
  ASSERT_EQ(got[2].value("ok", false), true) << got[2].dump();
  std::vector<std::string> listed;
  for (const auto& machine : got[2].at("machines"))
    listed.push_back(machine.at("deviceId"));
  // Order counts in this comparison. The PC enrolled by request 1 must be left out of its own
  // list, which the next check states by its id.
  EXPECT_EQ(listed, (std::vector<std::string>{"alice-desk", "alice-attic"}));
  EXPECT_EQ(std::ranges::count(listed, thisPc), 0);
  EXPECT_EQ(got[3], (json{{"id", 4}, {"ok", true}}));

  // The whole object is compared, so an extra or missing member fails as well as a wrong value.
  EXPECT_EQ(got[4], (json{{"id", 5}, {"ok", true}, {"autostart", true}}));
  const auto command = testing_support::registeredAutostartCommand();
  ASSERT_TRUE(command);
  const std::string bridgeName = std::filesystem::path(HALVEX_BRIDGE_PATH).filename().string();
  // The registered path has to be in quotes, so that a folder name with a space stays part of one
  // word. With a bridge file called halvex-bridge the command must end in halvex-bridge" with the
  // quote included. The name is taken from the path so that an extension is covered too.
  EXPECT_TRUE(command->starts_with('"') && command->ends_with(bridgeName + '"')) << *command;
  EXPECT_TRUE(platform::systemCredentialStore().read(kAccountCredentialTarget));

  // A new start finds the stored session, and signing out ends it.
  const auto second = runProgram(HALVEX_BRIDGE_PATH, {},
                                 requestLines({
                                     {{"id", 6}, {"cmd", "status"}},
                                     {{"id", 7}, {"cmd", "signOut"}},
                                     {{"id", 8}, {"cmd", "status"}},
                                     {{"id", 9}, {"cmd", "setAutostart"}, {"on", false}},
                                 }));
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  got = replyLines(second.out);
  ASSERT_EQ(got.size(), 4u) << second.out;
  // No signIn was sent in this run, so this can only be true through the stored session.
  EXPECT_EQ(got[0].at("status").at("signedIn"), true);
  EXPECT_EQ(got[0].at("status").at("autostart"), true);
  EXPECT_EQ(got[1], (json{{"id", 7}, {"ok", true}, {"maydayStopping", false}}));
  EXPECT_EQ(got[2].at("status").at("signedIn"), false);
  EXPECT_EQ(got[2].at("status").at("agentRunning"), false);
  // The test reads the store itself, after the bridge has ended, and so does not rely on the
  // bridge's own word that it signed out.
  EXPECT_FALSE(platform::systemCredentialStore().read(kAccountCredentialTarget));
  EXPECT_EQ(got[3], (json{{"id", 9}, {"ok", true}, {"autostart", false}}));
  EXPECT_FALSE(testing_support::registeredAutostartCommand());

  // The password went in through standard input and must not come back on either output of either
  // run, nor lie in a file under the scratch home.
  for (const auto& text : {first.out, first.err, second.out, second.err})
    EXPECT_EQ(text.find(testing_support::kAlicePassword), std::string::npos);
  EXPECT_TRUE(home_.filesHolding(testing_support::kAlicePassword).empty());
}

// Writing a reply out recurses once per level: a machine list with one record nested 100,000 deep (200 KB)
// used to kill halvex-bridge with SIGSEGV as the hosts reply was written.
TEST_F(HalvexBridgeSignIn, AMachineListNestedTooDeepIsABadResponseNotACrash) {
  testing_support::DevService service;
  // Each level takes an opening and a closing character, so 100,000 levels make the 200 KB named
  // above. The fault spoils one answer for this path: the second hosts request is expected to
  // succeed with no further call here.
  service.setFault(
      {{"path", "/api/machines"},
       {"nestDepth", 100'000},
       {"body", R"({"machines":[{"deviceId":"deep","name":"Deep","online":true,"tags":@NESTED@}]})"}});
  const auto run = runProgram(HALVEX_BRIDGE_PATH, {},
                              requestLines({
                                  signInAsAlice(1),
                                  {{"id", 2}, {"cmd", "hosts"}},
                                  {{"id", 3}, {"cmd", "hosts"}},
                                  {{"id", 4}, {"cmd", "signOut"}},
                              }));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto got = replyLines(run.out);
  ASSERT_EQ(got.size(), 4u) << run.out;
  ASSERT_EQ(got[0].value("ok", false), true) << got[0].dump();
  // 100,000 levels are far over the limit of 512, so the list is refused as a whole and only the
  // error is passed on.
  EXPECT_EQ(got[1],
            (json{{"id", 2}, {"ok", false}, {"error", "bad response: nested deeper than 512 levels"}}));
  EXPECT_EQ(got[2].value("ok", false), true) << "the next list is read as usual: " << got[2].dump();
  EXPECT_EQ(got[3].value("ok", false), true) << got[3].dump();
}

}  // namespace
}  // namespace hx
