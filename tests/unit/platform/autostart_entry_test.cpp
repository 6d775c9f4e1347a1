// The start-at-login entry on the real facility, written once for both systems: the XDG autostart file
// on Linux, the Run value through reg.exe on Windows (under Wine).
#include "platform/autostart_entry.h"

#include <gtest/gtest.h>

#include "autostart_probe.h"
#include "platform/child_process.h"
#include "scratch_home.h"

namespace hx::platform {
namespace {

using testing_support::registeredAutostartCommand;

class AutostartEntry : public ::testing::Test {
 protected:
  void SetUp() override { removeAutostartEntry(); }
  void TearDown() override { removeAutostartEntry(); }

  testing_support::ScratchHome home_{"autostart-entry"};
};

TEST_F(AutostartEntry, OnHoldsTheQuotedPathOfTheExecutableAndOffRemovesIt) {
  const std::string path = ownExecutablePath().value();
  EXPECT_FALSE(autostartEntryExists());
  writeAutostartEntry(path);
  EXPECT_TRUE(autostartEntryExists());
  EXPECT_EQ(registeredAutostartCommand(), "\"" + path + "\"");

  // A second write replaces the first without asking.
  writeAutostartEntry(path + ".other");
  EXPECT_EQ(registeredAutostartCommand(), "\"" + path + ".other\"");

  removeAutostartEntry();
  EXPECT_FALSE(autostartEntryExists());
  EXPECT_EQ(registeredAutostartCommand(), std::nullopt);
}

TEST_F(AutostartEntry, RemovingAMissingEntryLeavesItMissing) {
  removeAutostartEntry();
  EXPECT_FALSE(autostartEntryExists());
}

TEST_F(AutostartEntry, AnEntryMadeByHandWithAnyCommandCountsAsOn) {
  testing_support::registerAutostartByHand("something else entirely");
  EXPECT_TRUE(autostartEntryExists());
  writeAutostartEntry("");
  EXPECT_EQ(registeredAutostartCommand(), "\"\"");
}

}  // namespace
}  // namespace hx::platform
