// Replacing a file whole, written once for both systems: what is left behind on success and on failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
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

}  // namespace
}  // namespace hx::platform
