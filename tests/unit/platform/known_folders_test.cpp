// The user's folders as the system names them, written once for both systems: absolute, apart from each
// other, where each system keeps them, and the temporary folder takes a new file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/folders.h"
#include "scratch_home.h"

namespace hx::platform {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const fs::path kRoamingEnd = fs::path("AppData") / "Roaming";
const fs::path kLocalEnd = fs::path("AppData") / "Local";
#else
const fs::path kRoamingEnd = ".config";
const fs::path kLocalEnd = fs::path(".local") / "share";
#endif

// The slash put before the ending makes it match whole path components: "/home/u/.config" passes,
// "/home/u/my.config" does not. The size test comes first to keep the subtraction from wrapping
// around on a short path. generic_string gives forward slashes on Windows too.
bool endsWith(const fs::path& path, const fs::path& end) {
  const std::string text = path.lexically_normal().generic_string();
  const std::string tail = "/" + end.generic_string();
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(KnownFolders, RoamingAndLocalAreTheUsersOwnAndTheTemporaryFolderTakesFiles) {
  const testing_support::ScratchHome home("known-folders");
  const auto roaming = roamingAppDataFolder();
  const auto local = localAppDataFolder();
  ASSERT_TRUE(roaming);
  ASSERT_TRUE(local);
  EXPECT_TRUE(roaming->is_absolute()) << roaming->string();
  EXPECT_TRUE(local->is_absolute()) << local->string();
  EXPECT_NE(*roaming, *local);
  EXPECT_TRUE(endsWith(*roaming, kRoamingEnd)) << roaming->string();
  EXPECT_TRUE(endsWith(*local, kLocalEnd)) << local->string();

  const fs::path temp = tempFolder();
  EXPECT_TRUE(temp.is_absolute()) << temp.string();
  // The random number keeps test runs at the same time from sharing a file.
  const fs::path probe = temp / ("hx-known-folders-" + std::to_string(std::random_device()()));
  // The unnamed stream is closed at the end of this statement, so the file is complete before it
  // is checked.
  std::ofstream(probe) << "x";
  EXPECT_TRUE(fs::is_regular_file(probe)) << probe.string();
  fs::remove(probe);
}

TEST(KnownFolders, APrivateFolderIsNewEachTimeAndOnlyItsOwnerMayEnter) {
  const testing_support::ScratchHome home("private-folder");
  const auto first = makePrivateFolder("hx-private-");
  const auto second = makePrivateFolder("hx-private-");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  for (const fs::path& folder : {*first, *second}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder.string();
    // Appending an empty name ends both paths with a separator, so "/tmp" and "/tmp/" compare
    // equal.
    EXPECT_EQ((folder.parent_path() / "").lexically_normal(), (tempFolder() / "").lexically_normal())
        << folder.string();
    EXPECT_TRUE(folder.filename().string().starts_with("hx-private-")) << folder.string();
    // The prefix has 11 characters, so the whole name needs at least 17, leaving six or more to
    // tell folders apart.
    EXPECT_GT(folder.filename().string().size(), std::string("hx-private-").size() + 5) << folder.string();
#ifndef _WIN32
    // Compares the full mode, 0700: one permission bit for group or others fails it.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder.string();
#endif
    fs::remove(folder);
  }
}

TEST(KnownFolders, APathIsTextEvenWhenANameHoldsNoCharacter) {
#ifdef _WIN32
  const fs::path name = std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'};  // a lone surrogate
#else
  // The literal is split because a hex escape takes every hex digit after it, and "\xffb" would be
  // read as one value.
  const fs::path name = std::string(
      "a\xff"
      "b");  // a stray byte
#endif
  // The faulty unit becomes a single U+FFFD between "a" and "b", on both systems. The expected
  // text takes its separator from path::string(), so it is a backslash on Windows.
  EXPECT_EQ(pathText(fs::path("Halvex") / name), (fs::path("Halvex") / "a").string() +
                                                     "\xef\xbf\xbd"
                                                     "b");
}

}  // namespace
}  // namespace hx::platform
