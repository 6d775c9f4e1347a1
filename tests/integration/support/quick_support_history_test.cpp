// The Quick Support history through halvex-bridge with the hx-agent stand-in as the support process: a
// whole session read back by a second bridge, never with the invitation's secrets in the file; a bridge
// killed during a session, whose entry the next start closes (and a second instance running meanwhile
// leaves open); the cap on the number of entries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/child_process.h"
#include "quick_support_fixture.h"
#include "run_program.h"

namespace hx::testing_support {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A halvex-bridge of its own, asked one request at a time, with the hx-agent stand-in beside it.
class Bridge {
 public:
  // Passes no environment additions, so a test sets its variables with setenv, through script(),
  // before it builds a Bridge.
  Bridge() {
    auto started = platform::startProcess({.program = HALVEX_BRIDGE_PATH,
                                           .arguments = {},
                                           .environmentAdditions = {},
                                           .pipeInput = true,
                                           .pipeOutput = true});
    // ASSERT macros can't be used in a constructor, so a failed start throws, which gtest reports
    // as a failed test.
    if (!started)
      throw std::runtime_error("halvex-bridge did not start: " + started.error());
    child_.emplace(std::move(*started));
  }
  // Leaving a scope thus waits for the bridge to exit. finish() and kill() empty child_, so a
  // bridge already ended isn't waited for twice.
  ~Bridge() {
    if (child_)
      finish();
  }

  // One request line out, one reply line back. A failed write, a failed read or the end of the
  // output gives null, on which a caller's at() throws.
  json ask(const json& request) {
    if (!child_->input.writeAll(request.dump() + "\n"))
      return nullptr;
    // A read may bring part of a line or more than one. If {"ok":true}, a newline and the start of
    // another line arrive together, the newline is at 11: the first 11 characters are parsed, 12
    // are erased, and the rest stays in pending_ for the next call.
    for (std::size_t end; (end = pending_.find('\n')) == std::string::npos;) {
      char buffer[4096];
      const auto got = child_->output.read(buffer);
      if (!got || *got == 0)
        return nullptr;
      pending_.append(buffer, *got);
    }
    const std::size_t end = pending_.find('\n');
    json reply = json::parse(pending_.substr(0, end), nullptr, false);
    pending_.erase(0, end + 1);
    return reply;
  }

  // The reply lives outside the lambda so that the last one is returned even after ten seconds
  // without a fit; callers that depend on the fit have to check it.
  json askUntil(const json& request, const std::function<bool(const json&)>& fits) {
    json reply;
    eventually([&] { return fits(reply = ask(request)); }, std::chrono::seconds(10));
    return reply;
  }

  json waitForPhase(const std::string& phase) {
    return askUntil({{"cmd", "maydayStatus"}},
                    [&](const json& reply) { return reply.at("status").at("phase") == phase; })
        .at("status");
  }

  // The newest entry once it fits.
  json waitForNewestEntry(const std::function<bool(const json&)>& fits) {
    return askUntil({{"cmd", "maydayHistory"}},
                    [&](const json& reply) {
                      // The check for an empty list comes first because fits reads the entry.
                      // Index 0 is the newest.
                      return !reply.at("sessions").empty() && fits(reply.at("sessions")[0]);
                    })
        .at("sessions")[0];
  }

  // Closing the input tells the bridge that no more requests come; waiting before that could last
  // for ever. A failed wait counts as -1, which differs from the 0 the tests expect.
  int finish() {
    child_->input.close();
    const int status = child_->wait().value_or(-1);
    child_.reset();
    return status;
  }
  // Unlike finish(), ends the bridge without closing its input first. Waiting reaps it, so its
  // process id no longer names this process when the next bridge starts.
  void kill() {
    child_->kill();
    (void)child_->wait();
    child_.reset();
  }

 private:
  std::optional<platform::ChildProcess> child_;
  std::string pending_;
};

class QuickSupportHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HX_DEV_AGENT_EXIT_WITH_PARENT", "1", 1);
    fs::create_directories(home_.root() / "gates");
  }

  void script(const std::vector<json>& steps) {
    const auto path = home_.root() / "scenario.json";
    std::ofstream(path) << json{{"mayday", {{"steps", steps}}}}.dump();
    setenv("HX_DEV_AGENT_SCENARIO", path.c_str(), 1);
  }
  json gate(const std::string& name) const {
    return {{"waitForFile", (home_.root() / "gates" / name).string()}};
  }
  void goAhead(const std::string& name) { std::ofstream(home_.root() / "gates" / name).close(); }

  // Copies the identifiers, stage and generation from the pending question, so the answer belongs
  // to the very question the status showed. Without a pending one, at() throws.
  static json answer(const json& status, bool allow) {
    const json& pending = status.at("pendingApproval");
    return {{"cmd", "respondMayday"},
            {"requestId", pending.at("requestId")},
            {"approvalNonce", pending.at("approvalNonce")},
            {"stage", pending.at("stage")},
            {"allow", allow},
            {"generation", pending.at("generation")}};
  }

  fs::path file() const { return home_.halvexFolder() / "support-history.json"; }

  ScratchHome home_{"support-history"};
  SupportLines lines_;
};

// The scenario puts two questions, view and then control, before the session becomes active; the
// "leave" gate keeps it active until the open entry has been read.
TEST_F(QuickSupportHistory, AWholeSessionIsReadBackByASecondBridgeWithoutTheInvitationsSecrets) {
  script({emit(lines_.invite(SupportLines::kTokenA, "246810", kViewControl)),
          emit(lines_.approval("view", kViewControl)), await(SupportLines::decision(true, "view")),
          emit(lines_.approval("control", kViewControl)), await(SupportLines::decision(true, "control")),
          emit(SupportLines::active(kViewControl)), gate("leave"),
          emit(SupportLines::ended("The helper left the session"))});
  {
    Bridge bridge;
    ASSERT_EQ(bridge.ask({{"cmd", "startMayday"}, {"access", "control"}}).at("ok"), true);
    const json viewQuestion = bridge.waitForPhase("approval-view");
    ASSERT_EQ(bridge.ask(answer(viewQuestion, true)).at("ok"), true);
    const json controlQuestion = bridge.waitForPhase("approval-control");
    ASSERT_EQ(bridge.ask(answer(controlQuestion, true)).at("ok"), true);
    bridge.waitForPhase("active");
    // While the helper is connected, the entry is open and says so.
    const json running = bridge.waitForNewestEntry([](const json& entry) {
      // A time of 0 stands for "not yet", so this waits for an entry whose helper has really begun
      // to view.
      return !entry.at("helpers").empty() && entry.at("helpers")[0].at("viewStartedAt") != 0;
    });
    EXPECT_EQ(running.at("endedAt"), 0);
    EXPECT_EQ(running.at("summary"), "helper@example.test is viewing and controlling this PC.");
    goAhead("leave");
    bridge.waitForPhase("waiting");
    ASSERT_EQ(bridge.ask({{"cmd", "stopMayday"}}).at("ok"), true);
    bridge.waitForPhase("stopped");
    // Status and history are polled separately, as the stopped phase alone doesn't show that the
    // entry has its end time.
    bridge.waitForNewestEntry([](const json& entry) { return entry.at("endedAt") != 0; });
    // Signing out keeps the history: it is about this PC, not the account.
    EXPECT_EQ(bridge.ask({{"cmd", "signOut"}}).at("ok"), true);
    EXPECT_EQ(bridge.finish(), 0);
  }

  Bridge second;
  const json reply = second.ask({{"id", 4}, {"cmd", "maydayHistory"}});
  ASSERT_EQ(reply.at("sessions").size(), 1u) << reply.dump();
  EXPECT_EQ(reply.at("damagedSetAside"), "");
  const json& entry = reply.at("sessions")[0];
  EXPECT_EQ(entry.at("access"), "control");
  EXPECT_EQ(entry.at("endReason"), "stopped");
  ASSERT_EQ(entry.at("helpers").size(), 1u);
  const json& helper = entry.at("helpers")[0];
  EXPECT_EQ(helper.at("email"), "helper@example.test");
  EXPECT_EQ(helper.at("verified"), true);
  EXPECT_EQ(helper.at("view"), "allowed");
  EXPECT_EQ(helper.at("control"), "allowed");
  const std::uint64_t startedAt = entry.at("startedAt");
  const std::uint64_t viewFrom = helper.at("viewStartedAt");
  const std::uint64_t viewTo = helper.at("viewEndedAt");
  EXPECT_LE(startedAt, viewFrom);
  EXPECT_LE(viewFrom, viewTo);
  // One active line starts both scopes, so control shares the times of view.
  EXPECT_EQ(helper.at("controlStartedAt"), viewFrom);
  EXPECT_EQ(helper.at("controlEndedAt"), viewTo);
  EXPECT_LE(viewTo, entry.at("endedAt").get<std::uint64_t>());
  EXPECT_TRUE(entry.at("summary").get<std::string>().starts_with(
      "helper@example.test viewed and controlled this PC for "))
      << entry.at("summary");

  // Searches the raw text instead of parsed fields, so a secret is found under whichever key it
  // stands.
  const std::string text = readWholeFile(file());
  for (const std::string& secret :
       {std::string("246810"), std::string(SupportLines::kTokenA),
        SupportLines::joinUrl(SupportLines::kTokenA), std::string(SupportLines::kApprovalNonce),
        std::string(SupportLines::kRequestId), std::string(SupportLines::kSessionId)})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  // Owner bits are ignored: 0600 leaves nothing after the mask, while 0640 would leave 0040.
  EXPECT_EQ(fs::status(file()).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  EXPECT_EQ(second.finish(), 0);
}

// The "never" gate is not opened in this test, so the session is still active when the bridge is
// killed.
TEST_F(QuickSupportHistory, ABridgeKilledDuringASessionLeavesAnEntryThatTheNextStartCloses) {
  script({emit(lines_.invite(SupportLines::kTokenA, "135790", kView)), emit(lines_.approval("view", kView)),
          await(SupportLines::decision(true, "view")), emit(SupportLines::active(kView)), gate("never")});
  Bridge first;
  ASSERT_EQ(first.ask({{"cmd", "startMayday"}, {"access", "view"}}).at("ok"), true);
  ASSERT_EQ(first.ask(answer(first.waitForPhase("approval-view"), true)).at("ok"), true);
  first.waitForPhase("active");
  const json open = first.waitForNewestEntry([](const json& entry) {
    return !entry.at("helpers").empty() && entry.at("helpers")[0].at("viewStartedAt") != 0;
  });

  // A second instance started meanwhile leaves the first one's live entry open.
  {
    Bridge meanwhile;
    EXPECT_EQ(meanwhile.ask({{"cmd", "maydayHistory"}}).at("sessions")[0].at("endedAt"), 0);
  }

  first.kill();
  Bridge next;
  const json reply = next.ask({{"cmd", "maydayHistory"}});
  ASSERT_EQ(reply.at("sessions").size(), 1u);
  const json& closed = reply.at("sessions")[0];
  EXPECT_EQ(closed.at("startedAt"), open.at("startedAt"));
  EXPECT_EQ(closed.at("endReason"), "interrupted");
  // The next bridge can't know when the first was killed, so the entry ends at the last recorded
  // time. Here that is the start of viewing, which makes the viewed period zero long.
  const std::uint64_t lastKnown = open.at("helpers")[0].at("viewStartedAt");
  EXPECT_EQ(closed.at("endedAt"), lastKnown) << "the last time known is the session's start";
  EXPECT_EQ(closed.at("helpers")[0].at("viewEndedAt"), lastKnown);
  EXPECT_EQ(closed.at("helpers")[0].at("view"), "allowed");
}

TEST_F(QuickSupportHistory, KeepsTheNewest200Attempts) {
  json sessions = json::array();
  // The numbers 1 to 200 serve as times and show later which entry went. Each entry is already
  // closed, with ended_at above 0. The file lists the oldest first, while replies put the newest
  // first.
  for (std::uint64_t n = 1; n <= 200; ++n)
    sessions.push_back({{"id", "old-" + std::to_string(n)},
                        {"owner_pid", 1},
                        {"owner_start", "gone"},
                        {"started_at", n},
                        {"ended_at", n},
                        {"last_seen_at", n},
                        {"access", "view"},
                        {"end_reason", "stopped"},
                        {"helpers", json::array()}});
  fs::create_directories(home_.halvexFolder());
  std::ofstream(file()) << json{{"sessions", sessions}}.dump(2);

  script({emit(lines_.invite(SupportLines::kTokenA, "864202", kView))});
  Bridge bridge;
  ASSERT_EQ(bridge.ask({{"cmd", "startMayday"}, {"access", "view"}}).at("ok"), true);
  bridge.waitForPhase("ready");
  ASSERT_EQ(bridge.ask({{"cmd", "stopMayday"}}).at("ok"), true);
  const json newest = bridge.waitForNewestEntry([](const json& entry) { return entry.at("endedAt") != 0; });
  EXPECT_EQ(newest.at("endReason"), "stopped");
  // The script sends an invitation but no approval request, so no helper is recorded.
  EXPECT_EQ(newest.at("summary"), "No helper asked to connect.");
  const json all = bridge.ask({{"cmd", "maydayHistory"}}).at("sessions");
  ASSERT_EQ(all.size(), 200u);
  // The new attempt made 201 entries, so the one started at 1 was dropped and the one started at 2
  // is now the oldest.
  EXPECT_EQ(all.back().at("startedAt"), 2) << "the oldest went first";
  EXPECT_EQ(bridge.finish(), 0);
}

}  // namespace
}  // namespace hx::testing_support
