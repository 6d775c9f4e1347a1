// The history with the real support reader in this process: a quit, whose revocation counts only once the
// history has the attempt's end, while the page reads the history as the reader writes it.
#include <gtest/gtest.h>

#include "quick_support_fixture.h"
#include "shell/mayday_support_control.h"

namespace hx::testing_support {
namespace {

using nlohmann::json;

// When the quit would end the process, the file already says why support ended.
TEST_F(QuickSupportTest, AQuitWaitsUntilTheHistoryHasTheEndAndRecordsItAsClosedOrQuit) {
  holders_.history = keepSupportHistory(*holders_.mayday);
  script({emit(lines_.invite(SupportLines::kTokenA, "975310", kView))});
  ASSERT_EQ(start("view").value("ok", false), true);
  // Read while the reader writes the attempt's start and its invitation.
  ASSERT_TRUE(eventually([&] {
    const auto sessions = holders_.history->sessions();
    return sessions && sessions->at("sessions").size() == 1;
  }));
  waitForPhase("ready");
  MaydaySupportControl control(holders_.mayday, holders_.history);
  ASSERT_EQ(control.beginSafeQuit(), QuickSupportControl::SafeStop::Started);
  ASSERT_TRUE(eventually([&] { return control.readRevocation().revoked; }));
  const json sessions =
      json::parse(readWholeFile(home_.halvexFolder() / "support-history.json")).at("sessions");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].at("end_reason"), "closedOrQuit");
  EXPECT_NE(sessions[0].at("ended_at"), 0);
}

}  // namespace
}  // namespace hx::testing_support
