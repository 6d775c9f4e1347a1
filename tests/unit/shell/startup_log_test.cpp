/*
 * Checks the startup log in two layers: the pure function that turns a time and a message into one
 * line, and the functions that append such a line to a file. The file tests work in a temporary
 * folder that is made before and removed after each test. Appending returns nothing, so failures
 * are seen only by looking at what is on disk afterwards.
 */
#include "shell/startup_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace hx {
namespace {

namespace fs = std::filesystem;

TEST(StartupLogLine, StampsCutsAndCleansTheMessage) {
  // The limit is 512 characters, not bytes: the cut text of euro signs is 1536 bytes long and no
  // sign is split.
  const std::string cut(512, 'a');
  const std::string euro = "\xe2\x82\xac";  // one character, three bytes
  std::string manyEuros;
  for (int i = 0; i < 600; ++i)
    manyEuros += euro;
  std::string cutEuros;
  for (int i = 0; i < 512; ++i)
    cutEuros += euro;
  // Each control character becomes one space, so DEL before a space leaves two, and the two bytes
  // of a C1 control give a single space. The no-break space is no control and stays. A byte that
  // is not valid UTF-8 turns into the replacement character. The nul case passes its length, as
  // the literal would otherwise end at the nul.
  const std::tuple<std::int64_t, std::string, std::string> cases[] = {
      {1765000000, "main UI ready after first paint", "1765000000 main UI ready after first paint\n"},
      {-5, "before the epoch", "0 before the epoch\n"},
      {7, std::string(600, 'a'), "7 " + cut + "\n"},
      {7, manyEuros, "7 " + cutEuros + "\n"},
      {7, "line\nfeed\tand\rreturn", "7 line feed and return\n"},
      {7, std::string("nul\0byte", 8), "7 nul byte\n"},
      {7, "del\x7f and c1 \xc2\x85 and \xc2\x9f", "7 del  and c1   and  \n"},
      {7, "kept \xc2\xa0 and \xe2\x80\x94", "7 kept \xc2\xa0 and \xe2\x80\x94\n"},
      {7, "stray \xff byte", "7 stray \xef\xbf\xbd byte\n"},
      {7, "", "7 \n"},
  };
  for (const auto& [seconds, message, expected] : cases)
    EXPECT_EQ(startupLogLine(seconds, message), expected) << message;
}

class StartupLogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs at the same time apart, and the removal below clears what an
    // earlier process with the same id left behind.
    root_ = fs::temp_directory_path() / ("startup-log-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file that cannot be opened reads as empty text.
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
};

TEST_F(StartupLogFolder, CreatesTheFolderAndAppendsLines) {
  const fs::path folder = root_ / "Halvex" / "diagnostics";
  appendStartupLogIn(folder, "first");
  appendStartupLogIn(folder, "second\nline");
  const std::string text = read(folder / "webview-startup.log");
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> messages;
  while (std::getline(lines, line)) {
    const auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    // The stamp comes from the real clock, so only a lower bound can be checked.
    EXPECT_GT(std::stoll(line.substr(0, space)), 1700000000);
    messages.push_back(line.substr(space + 1));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"first", "second line"}));
}

TEST_F(StartupLogFolder, GivesUpSilentlyWhenTheFolderCannotBeMade) {
  // A file stands where the diagnostics folder should be.
  std::ofstream(root_ / "diagnostics") << "in the way";
  appendStartupLogIn(root_ / "diagnostics", "lost");
  EXPECT_TRUE(fs::is_regular_file(root_ / "diagnostics"));
  EXPECT_EQ(read(root_ / "diagnostics"), "in the way");
  // Here the parent is a regular file, so creating the folder below it must fail.
  appendStartupLogIn(root_ / "diagnostics" / "below", "lost too");
  EXPECT_FALSE(fs::exists(root_ / "diagnostics" / "below"));
}

TEST_F(StartupLogFolder, NeverWritesThroughALinkAtTheLogsName) {
  // Another local user who could write to the folder leaves a link to a file of the victim's.
  const fs::path folder = root_ / "diagnostics";
  fs::create_directories(folder);
  std::ofstream(root_ / "precious") << "keep me";
  fs::create_symlink(root_ / "precious", folder / "webview-startup.log");
  appendStartupLogIn(folder, "through the link");
  // The line is dropped: the target keeps its text, and the link is not replaced by a new file
  // either.
  EXPECT_EQ(read(root_ / "precious"), "keep me");
  EXPECT_TRUE(fs::is_symlink(folder / "webview-startup.log"));
}

// Pointing XDG_DATA_HOME at the test's folder keeps the user's own log out of the test.
TEST_F(StartupLogFolder, UsesTheLocalDataFolder) {
  ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  EXPECT_EQ(startupLogFolder(), root_ / "Halvex" / "diagnostics");
  appendStartupLog("through the usual folder");
  EXPECT_NE(
      read(root_ / "Halvex" / "diagnostics" / "webview-startup.log").find(" through the usual folder\n"),
      std::string::npos);
}

}  // namespace
}  // namespace hx
