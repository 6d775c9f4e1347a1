// Signing out and quitting while Quick Support runs, with the real support process and bridge. Sign-out
// clears the token from the keyring, whose client library starts threads of its own that ThreadSanitizer
// cannot see into, so this runs apart from the threaded Quick Support tests.
#include <gtest/gtest.h>

#include "quick_support_fixture.h"
#include "shell/mayday_support_control.h"

namespace hx {
namespace {

using nlohmann::json;
using testing_support::eventually;
using testing_support::QuickSupportTest;
using testing_support::SupportLines;

using testing_support::emit;
using testing_support::kView;

using QuickSupport = QuickSupportTest;

TEST_F(QuickSupport, SignOutAndQuitStopWithoutResumingUnattendedAccess) {
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit" : "sign-out");
    startUnattended();
    script({emit(lines_.invite(SupportLines::kTokenA, "123456", kView))});
    ASSERT_EQ(start("view").value("ok", false), true);
    ASSERT_EQ(waitForPhase("ready")["phase"], "ready");
    if (quit) {
      MaydaySupportControl control(holders_.mayday);
      EXPECT_EQ(control.beginSafeQuit(), QuickSupportControl::SafeStop::Started);
      ASSERT_TRUE(eventually([&] { return control.readRevocation().revoked; }));
    } else {
      EXPECT_EQ(dispatch({{"cmd", "signIn"}, {"email", "a@b"}, {"password", "p"}, {"name", "n"}})["error"],
                "stop Quick Support before signing in or changing this PC's enrollment");
      const json signedOut = dispatch({{"cmd", "signOut"}});
      ASSERT_EQ(signedOut.value("ok", false), true) << signedOut.dump();
      EXPECT_EQ(signedOut["maydayStopping"], true);
      ASSERT_EQ(waitForPhase("stopped")["phase"], "stopped");
    }
    ASSERT_TRUE(readerEnded());
    EXPECT_FALSE(unattendedRunning());
    ASSERT_TRUE(supportEnded());
  }
}

}  // namespace
}  // namespace hx
