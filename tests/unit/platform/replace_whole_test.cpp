// Replacing a file whole, written once for both systems: what is left behind on success and on failure.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/new_file.h"
#include "scratch_home.h"

namespace hx::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST(ReplaceWhole, ReplacesTheFileAndLeavesNothingElse) {
  testing_support::ScratchHome home("replace-whole");
  const fs::path folder = home.root() / "data";
  fs::create_directories(folder);
  std::ofstream(folder / "app.json") << "an older and much longer text than the new one";

  ASSERT_TRUE(NewFile::replaceWhole(folder / "app.json", "new"));
  EXPECT_EQ(testing_support::readWholeFile(folder / "app.json"), "new");
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"app.json"});
#ifndef _WIN32
  EXPECT_EQ(fs::status(folder / "app.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST(ReplaceWhole, AFailureIsReportedAndLeavesTheTargetAndNoTemporaryFile) {
  testing_support::ScratchHome home("replace-whole");
  const fs::path folder = home.root() / "data";
  // A folder that is not empty cannot be renamed over: the new file is written, and then the rename fails.
  fs::create_directories(folder / "app.json" / "inside");
  const Outcome overFolder = NewFile::replaceWhole(folder / "app.json", "new");
  ASSERT_FALSE(overFolder);
  EXPECT_FALSE(overFolder.error().empty()) << "the system's words";
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"app.json"});
  EXPECT_EQ(namesIn(folder / "app.json"), std::vector<std::string>{"inside"});

  // No folder to write in: nothing can be made at all.
  EXPECT_FALSE(NewFile::replaceWhole(folder / "missing" / "app.json", "new"));
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

#ifdef _WIN32
// Another process holding the target open (without sharing its deletion) blocks the replacement for as
// long as it holds it: a brief hold is waited out, a lasting one reported.
TEST(ReplaceWhole, ATargetHeldOpenIsWaitedForBrieflyThenReported) {
  testing_support::ScratchHome home("replace-whole");
  const fs::path folder = home.root() / "data";
  fs::create_directories(folder);
  const fs::path target = folder / "app.json";
  std::ofstream(target) << "old";
  const auto hold = [&target] {
    return CreateFileW(target.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };

  HANDLE held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Outcome lasting = NewFile::replaceWhole(target, "new");
  CloseHandle(held);
  ASSERT_FALSE(lasting);
  EXPECT_FALSE(lasting.error().empty());
  EXPECT_EQ(testing_support::readWholeFile(target), "old");
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"app.json"});

  held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    Sleep(150);
    CloseHandle(held);
  });
  const Outcome brief = NewFile::replaceWhole(target, "new");
  release.join();
  EXPECT_TRUE(brief) << brief.error();
  EXPECT_EQ(testing_support::readWholeFile(target), "new");
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"app.json"});
}
#endif

}  // namespace
}  // namespace hx::platform
