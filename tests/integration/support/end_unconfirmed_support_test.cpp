// Ending, at the user's word, a support process that never confirms the revocation: through the real
// dispatcher with the hx-agent stand-in as the support process.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>

#include "process_list.h"
#include "quick_support_fixture.h"
#include "shell/mayday_support_control.h"

namespace hx::testing_support {
namespace {

using nlohmann::json;

using EndUnconfirmedSupport = QuickSupportTest;

TEST_F(EndUnconfirmedSupport, EndsTheSilentProcessAndLeavesUnattendedAccessPaused) {
  // No start has happened yet, so there is nothing to end. The same refusal is expected again at
  // the end of the test, where it shows that the forced end was complete.
  EXPECT_EQ(dispatch({{"cmd", "endMaydayNow"}})["error"], "Quick Support is not running");
  startUnattended();
  // A helper is connected; the stop is written but never read, so no revocation ever comes.
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kView)), emit(lines_.approval("view", kView)),
          await(SupportLines::decision(true, "view")), emit(SupportLines::active(kView)), sleepMs(600000)});
  ASSERT_EQ(start("view").value("ok", false), true);
  const std::uint64_t generation = waitForPhase("approval-view")["pendingApproval"]["generation"];
  ASSERT_EQ(respond(true, "view", generation).value("ok", false), true);
  ASSERT_EQ(waitForPhase("active")["phase"], "active");
  ASSERT_EQ(dispatch({{"cmd", "stopMayday"}})["status"]["phase"], "stopping");

  const json ended = dispatch({{"cmd", "endMaydayNow"}});
  ASSERT_EQ(ended.value("ok", false), true) << ended.dump();
  {
    // The holder is read under its lock, and the block gives the lock back before the next status
    // request.
    std::scoped_lock processLock(holders_.mayday->lock);
    EXPECT_FALSE(supportRunning(*holders_.mayday)) << "the support process still runs";
  }
  const json after = waitForPhase("error");
  EXPECT_EQ(after["running"], false);
  EXPECT_EQ(after["activeHelper"], "");
  EXPECT_EQ(after["message"],
            "Quick Support ended before safe revocation was confirmed. Unattended access remains paused.");
  EXPECT_FALSE(unattendedRunning());
  EXPECT_EQ(dispatch({{"cmd", "endMaydayNow"}})["error"], "Quick Support is not running");
}

TEST_F(EndUnconfirmedSupport, LeavesAConfirmedRevocationToEndByItself) {
  // Nothing here calls goAhead("never"), so the process confirms the revocation and then stays
  // alive at the gate. That keeps the last check meaningful: a process that had left by itself
  // would look the same as one that was ended.
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kView)),
          await("HX_MAYDAY_REVOKE"),
          emit("HX_MAYDAY_REVOKED"),
          gate("never"),
          {{"exit", 0}}});
  ASSERT_EQ(start("view").value("ok", false), true);
  ASSERT_EQ(waitForPhase("ready")["phase"], "ready");
  ASSERT_EQ(dispatch({{"cmd", "stopMayday"}}).value("ok", false), true);
  ASSERT_EQ(waitForPhase("stopped")["phase"], "stopped");
  // The command succeeds without ending anything, and the phase stays "stopped" instead of turning
  // into the error of an unconfirmed end.
  const json ended = dispatch({{"cmd", "endMaydayNow"}});
  EXPECT_EQ(ended.value("ok", false), true) << ended.dump();
  EXPECT_EQ(ended["status"]["phase"], "stopped");
  std::scoped_lock processLock(holders_.mayday->lock);
  EXPECT_TRUE(supportRunning(*holders_.mayday)) << "a process that confirmed was ended";
}

// The support process leaves a helper holding its output open, so its reader never sees the end. Once the
// user ended the process, it counts as ended all the same, and the close or quit waiting for it finishes.
TEST_F(EndUnconfirmedSupport, AnEndedProcessCountsAsEndedWhileSomethingItStartedHoldsItsOutput) {
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kView)),
          {{"leaveStreamsOpenMs", 120000}},
          await("HX_MAYDAY_REVOKE"),
          sleepMs(600000)});
  ASSERT_EQ(start("view").value("ok", false), true);
  ASSERT_EQ(waitForPhase("ready")["phase"], "ready");
  MaydaySupportControl control(holders_.mayday);
  ASSERT_EQ(control.beginSafeQuit(), QuickSupportControl::SafeStop::Started);
  EXPECT_FALSE(control.readRevocation().processEnded);

  ASSERT_EQ(dispatch({{"cmd", "endMaydayNow"}}).value("ok", false), true);
  const auto ended = control.readRevocation();
  EXPECT_FALSE(ended.revoked);
  EXPECT_TRUE(ended.running) << "the helper no longer holds the output: the test shows nothing";
  EXPECT_TRUE(ended.processEnded);

  for (const int helper :
       processesWithEnvironmentEntry("HX_DEV_AGENT_SCENARIO=" + (home_.root() / "scenario.json").string()))
    kill(helper, SIGKILL);
  EXPECT_TRUE(readerEnded());
}

// A support process that stopped reading its commands: once its channel is full, a control line gives up
// after its short wait, with the process lock free again, and a close or quit goes straight to the offer to
// end the process, whose end then counts as the end of support.
TEST_F(EndUnconfirmedSupport, AControlLineToAProcessThatStoppedReadingGivesUpAndTheQuitOffersToEndIt) {
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kView)), sleepMs(600000)});
  ASSERT_EQ(start("view").value("ok", false), true);
  ASSERT_EQ(waitForPhase("ready")["phase"], "ready");
  const std::string filler(1000, 'x');
  Outcome sent;
  std::chrono::steady_clock::duration lastTook{};
  {
    std::scoped_lock processLock(holders_.mayday->lock);
    // A pipe holds at most a few hundred such lines.
    for (int line = 0; line < 10000 && sent; ++line) {
      const auto started = std::chrono::steady_clock::now();
      sent = sendControlLine(*holders_.mayday, filler);
      lastTook = std::chrono::steady_clock::now() - started;
    }
  }
  ASSERT_FALSE(sent) << "the control channel never filled";
  EXPECT_EQ(sent.error(), "couldn't control Quick Support: it stopped reading its commands");
  EXPECT_GE(lastTook, kControlLineWait);
  EXPECT_LT(lastTook, kControlLineWait + std::chrono::seconds(10));

  MaydaySupportControl control(holders_.mayday);
  auto quit = std::async(std::launch::async, [&control] { return control.beginSafeQuit(); });
  ASSERT_EQ(quit.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the quit's stop blocked";
  EXPECT_EQ(quit.get(), QuickSupportControl::SafeStop::Overdue);
  EXPECT_EQ(status()["message"], "couldn't control Quick Support: it stopped reading its commands");

  ASSERT_EQ(dispatch({{"cmd", "endMaydayNow"}}).value("ok", false), true);
  EXPECT_TRUE(control.readRevocation().processEnded);
  EXPECT_TRUE(readerEnded());
}

}  // namespace
}  // namespace hx::testing_support
