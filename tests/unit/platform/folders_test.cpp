/*
 * Drives the folder functions through HOME, the XDG variables and TMPDIR, then compares the paths
 * they return. The environment belongs to the whole process and most changes stay after a test, so
 * each test first sets or unsets the variables its results depend on, and a new one must do the
 * same.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/autostart_entry.h"
#include "service/data_folder.h"

namespace hx {
namespace {

struct FolderCase {
  const char* home;
  const char* xdgConfig;  // nullptr: unset
  const char* xdgData;
  const char* tmpdir;
  // From here on the fields are the expected results; those above are the environment.
  const char* roaming;
  const char* local;
  const char* temp;
};

void setOrUnset(const char* name, const char* value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

TEST(Folders, FollowTheXdgVariablesAndIgnoreRelativeOnes) {
  // Unset, empty and relative values fall back alike: with XDG_DATA_HOME as "rel/data" and HOME as
  // /home/u, the local folder is /home/u/.local/share.
  const FolderCase cases[] = {
      {"/home/u", "/cfg", "/data", "/scratch", "/cfg", "/data", "/scratch"},
      {"/home/u", nullptr, nullptr, nullptr, "/home/u/.config", "/home/u/.local/share", "/tmp"},
      {"/home/u", "", "", "", "/home/u/.config", "/home/u/.local/share", "/tmp"},
      {"/home/u", "cfg", "rel/data", "tmp", "/home/u/.config", "/home/u/.local/share", "/tmp"},
  };
  for (const FolderCase& c : cases) {
    setOrUnset("HOME", c.home);
    setOrUnset("XDG_CONFIG_HOME", c.xdgConfig);
    setOrUnset("XDG_DATA_HOME", c.xdgData);
    setOrUnset("TMPDIR", c.tmpdir);
    EXPECT_EQ(platform::roamingAppDataFolder(), std::filesystem::path(c.roaming)) << c.xdgConfig;
    EXPECT_EQ(platform::localAppDataFolder(), std::filesystem::path(c.local)) << c.xdgData;
    EXPECT_EQ(platform::tempFolder(), std::filesystem::path(c.temp)) << c.tmpdir;
  }
}

TEST(Folders, APrivateFolderInAMissingTemporaryFolderGivesTheSystemsWords) {
  setenv("TMPDIR", "/nonexistent-halvex-temp", 1);
  const auto made = platform::makePrivateFolder("halvex-x-");
  // Comes before the assertions, since a failing ASSERT_FALSE leaves the test at once and the bad
  // TMPDIR would remain.
  unsetenv("TMPDIR");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "No such file or directory");
}

TEST(Folders, WithoutHomeEveryFolderComesFromThePasswordDatabase) {
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  // Copied right away, because getpwuid returns static storage that a later lookup may overwrite.
  const std::filesystem::path home = user->pw_dir;
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(platform::roamingAppDataFolder(), home / ".config");
  EXPECT_EQ(platform::localAppDataFolder(), home / ".local/share");
  EXPECT_EQ(localDataFolder(), home / ".local/share/Halvex");
  EXPECT_EQ(platform::autostartEntryPath(), (home / ".config/autostart/Halvex.desktop").string());
}

TEST(Folders, TheAutostartEntryAndTheLocalDataFolderFollowTheXdgVariables) {
  setenv("HOME", "/home/u", 1);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(platform::autostartEntryPath(), "/cfg/autostart/Halvex.desktop");
  EXPECT_EQ(localDataFolder(), "/data/Halvex");
}

TEST(DataFolder, IsMadeWithItsParentsUnderTheRoamingFolder) {
  char pattern[] = "/tmp/hx-folders.XXXXXX";
  // mkdtemp writes the final name into its argument, so the pattern must be a writable array.
  const std::filesystem::path root = mkdtemp(pattern);
  setenv("XDG_CONFIG_HOME", (root / "not" / "yet").c_str(), 1);
  // This call creates the folders, so it must run before the is_directory check.
  EXPECT_EQ(dataFolder(), root / "not" / "yet" / "Halvex");
  EXPECT_TRUE(std::filesystem::is_directory(root / "not" / "yet" / "Halvex"));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace hx
