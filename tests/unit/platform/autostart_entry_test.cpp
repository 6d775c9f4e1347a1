// The start-at-login entry on the real facility, written once for both systems: the XDG autostart file
// on Linux, the Run value through reg.exe on Windows (under Wine).
#include "platform/autostart_entry.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#endif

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

#ifdef _WIN32
// reg.exe is started by its full path: a program of that name in the current folder, which the system
// would search first for a bare name, never runs in its place.
TEST_F(AutostartEntry, ARegExeInTheCurrentFolderIsNeverRun) {
  namespace fs = std::filesystem;
  const fs::path own = ownExecutablePath().value();
  const fs::path folder = home_.root() / "current";
  const fs::path marker = home_.root() / "impostor-ran";
  fs::create_directories(folder);
  fs::copy_file(own.parent_path() / "platform_probe.exe", folder / "reg.exe");
  ASSERT_TRUE(SetEnvironmentVariableW(L"HX_PROBE_MARKER", marker.wstring().c_str()));
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  writeAutostartEntry(own.string());
  const bool on = autostartEntryExists();
  removeAutostartEntry();
  const bool off = !autostartEntryExists();
  fs::current_path(previous);
  SetEnvironmentVariableW(L"HX_PROBE_MARKER", nullptr);
  EXPECT_TRUE(on);
  EXPECT_TRUE(off);
  EXPECT_FALSE(fs::exists(marker));
}
#endif

}  // namespace
}  // namespace hx::platform
