// Sign-in's wait for the enrolling agent (the hx-agent stand-in beside this test) ends at its limit with its
// message and ends the agent, however the agent keeps its output open; and nothing is stored or lost.
#include "agent/enroll_with_agent.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_control.h"
#include "bridge/general_handlers.h"
#include "platform/credential_store.h"
#include "platform/platform_names.h"
#ifndef _WIN32
#include "process_list.h"
#endif
#include "scratch_home.h"
#include "service/account_session.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::steady_clock;
using namespace std::chrono_literals;

// The wait's limit where the test is about ending at it: short, as the test waits all of it.
constexpr auto kLimit = 2s;
// Where a helper must have started by the end of the wait: room for two process starts on a busy machine
// (seconds each under Wine).
constexpr auto kLimitForTwoStarts = 20s;
// Where the agent answers: the wait must end with the answer, and this bound only catches one that does not.
constexpr auto kLimitNotReached = 120s;
// How long a helper holds the agent's output after the agent has answered; the wait must not last that.
// Short enough not to keep the test's process long after it (Wine waits for it).
constexpr long long kHelperHoldsMs = 15000;
// Beyond the limit for a silent agent, so that the helper still holds the output when the wait ends.
constexpr long long kHelperOutlastsTheLimitMs = 30000;

std::string noAnswerWithin(std::chrono::seconds limit) {
  return "couldn't run " + std::string(platform::agentFileName()) + ": it gave no answer within " +
         std::to_string(limit.count()) + " seconds";
}
const std::string kNoAnswer = noAnswerWithin(kLimit);

void setVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

class EnrolmentWait : public ::testing::Test {
 protected:
  void SetUp() override { setEnrolmentWaitLimit(kLimit); }

  void TearDown() override {
    setEnrolmentWaitLimit(120s);
    endHelpers();
  }

  void script(const json& enroll) {
    testing_support::writeWholeFile(scenario_, json{{"enroll", enroll}}.dump());
    setVariable("HX_DEV_AGENT_SCENARIO", scenario_.string());
  }

  // How many of the stand-in's processes of this test run: the agent and any helper it left, found by their
  // environment. None on Windows, where the test cannot look.
  std::optional<std::size_t> scenarioProcesses() const {
#ifdef _WIN32
    return std::nullopt;
#else
    return running().size();
#endif
  }

  // Helpers end by themselves after a while; on Linux they end now.
  void endHelpers() const {
#ifndef _WIN32
    for (const int process : running())
      kill(process, SIGKILL);
    testing_support::eventually([this] { return running().empty(); }, 5s);
#endif
  }

#ifndef _WIN32
  std::vector<int> running() const {
    return testing_support::processesWithEnvironmentEntry("HX_DEV_AGENT_SCENARIO=" + scenario_.string());
  }
#endif

  testing_support::ScratchHome home_{"enrolment-wait"};
  const fs::path scenario_ = home_.root() / "scenario.json";
  const std::string never_ = (home_.root() / "never-made").string();
};

TEST_F(EnrolmentWait, EndsAtItsLimitWithItsMessageAndEndsTheAgent) {
  struct Case {
    const char* name;
    std::chrono::seconds limit;
    json enroll;
    std::string message;  // empty: success
    bool endsAtTheLimit;
  };
  const Case cases[] = {
      {"silent with its output open", kLimit, {{"waitForFile", never_}}, kNoAnswer, true},
      {"silent, with a helper holding its output too",
       kLimitForTwoStarts,
       {{"streamsKeptOpenMs", kHelperOutlastsTheLimitMs}, {"waitForFile", never_}},
       noAnswerWithin(kLimitForTwoStarts),
       true},
      {"refused, with a helper still holding its output",
       kLimitNotReached,
       {{"streamsKeptOpenMs", kHelperHoldsMs}, {"exitCode", 3}, {"stderr", " not on this account\n"}},
       "not on this account",
       false},
      {"enrolled, with a helper still holding its output",
       kLimitNotReached,
       {{"streamsKeptOpenMs", kHelperHoldsMs}, {"exitCode", 0}},
       "",
       false},
      {"refused after a flood of output, of which the end is kept",
       kLimitNotReached,
       {{"stderrBytes", 8 << 20},
        {"stdoutBytes", 8 << 20},
        {"exitCode", 3},
        {"stderr", "|not on this account"}},
       std::string(4096 - 20, 'e') + "|not on this account",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setEnrolmentWaitLimit(c.limit);
    script(c.enroll);
    const auto started = steady_clock::now();
    const Outcome enrolled = enrollWithAgent("someone@example.test", "pass-word-1", "Lab PC");
    const auto took = steady_clock::now() - started;
    const std::string message = enrolled ? "" : enrolled.error();
    // Compared whole, but never printed whole: a flood's tail is thousands of bytes. The flood row's
    // text has no line break, which Windows would write as CR LF.
    EXPECT_TRUE(message == c.message)
        << message.size() << " bytes: " << message.substr(0, 80) << "…"
        << message.substr(message.size() - std::min<std::size_t>(message.size(), 40));
    // Ending at the limit is the behaviour, so the time is checked then, with a generous margin above.
    // Otherwise the wait ends with the agent's answer, long before its helper lets the output go.
    if (c.endsAtTheLimit) {
      EXPECT_GE(took, c.limit);
      EXPECT_LT(took, c.limit + 30s);
    } else {
      EXPECT_LT(took, std::chrono::milliseconds(kHelperHoldsMs)) << "the helper held the wait up";
    }
    // Nothing the agent started runs on after the wait, however it ended: a killed process leaves the
    // process list a moment after it died.
    if (scenarioProcesses()) {
      EXPECT_TRUE(testing_support::eventually([&] { return *scenarioProcesses() == 0; }, 5s))
          << *scenarioProcesses() << " processes of the enrolment still run";
    }
    endHelpers();
  }
}

TEST_F(EnrolmentWait, ASignInThatRunsOutOfTimeStoresAndLosesNothing) {
  const AppState before{"before@example.test", "Old PC", "token-from-before"};
  ASSERT_TRUE(storeToken(before.token));
  saveAccountSession(before);
  const std::string fileBefore = testing_support::readWholeFile(home_.halvexFolder() / "app.json");
  const Holders holders{std::make_shared<AccountSessionHolder>(), std::make_shared<AgentProcessHolder>(),
                        std::make_shared<MaydayProcess>()};
  holders.session->state = before;

  script({{"waitForFile", never_}});
  const json reply = handleSignIn({"someone@example.test", "pass-word-1", "Lab PC"}, holders);
  EXPECT_EQ(reply, (json{{"ok", false}, {"error", kNoAnswer}}));

  EXPECT_EQ(testing_support::readWholeFile(home_.halvexFolder() / "app.json"), fileBefore);
  EXPECT_EQ(platform::systemCredentialStore().read(kAccountCredentialTarget), before.token);
  EXPECT_EQ(holders.session->state.email, before.email);
  EXPECT_EQ(holders.session->state.machine_name, before.machine_name);
  EXPECT_EQ(holders.session->state.token, before.token);
  {
    std::scoped_lock agentLock(holders.agent->lock);
    EXPECT_FALSE(holders.agent->child.has_value()) << "no agent was started";
  }
  if (const auto left = scenarioProcesses()) {
    EXPECT_EQ(*left, 0u);
  }
  deleteToken();
}

// A password far beyond what a person types is refused before any agent starts, without being echoed.
TEST_F(EnrolmentWait, AnOversizedPasswordIsRefusedBeforeTheAgentStarts) {
  // An agent that got that far would enrol at once.
  script({{"exitCode", 0}});
  struct Case {
    std::size_t length;
    bool accepted;
  };
  for (const Case c : {Case{1024, true}, Case{1025, false}, Case{1 << 20, false}}) {
    SCOPED_TRACE(c.length);
    const std::string password(c.length, 'p');
    const Outcome enrolled = enrollWithAgent("someone@example.test", password, "Lab PC");
    if (c.accepted) {
      EXPECT_TRUE(enrolled) << enrolled.error();
      continue;
    }
    ASSERT_FALSE(enrolled);
    EXPECT_EQ(enrolled.error(), "the password is too long (at most 1024 bytes)");
  }
  const json reply =
      handleSignIn({"someone@example.test", std::string(5000, 'p'), "Lab PC"},
                   Holders{std::make_shared<AccountSessionHolder>(), std::make_shared<AgentProcessHolder>(),
                           std::make_shared<MaydayProcess>()});
  EXPECT_EQ(reply, (json{{"ok", false}, {"error", "the password is too long (at most 1024 bytes)"}}));
}

}  // namespace
}  // namespace hx
