// Ending, at the user's word, a support process that never confirms the revocation: through the real
// dispatcher with the hx-agent stand-in as the support process.
#include <gtest/gtest.h>

#include "quick_support_fixture.h"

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

}  // namespace
}  // namespace hx::testing_support
