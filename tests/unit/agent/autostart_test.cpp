/*
 * Checks switching autostart on and off against a desktop entry in a temporary folder. The fixture
 * points XDG_CONFIG_HOME at a new folder before each test and deletes it afterwards, so the user's
 * own entry is not touched. To check the command, the tests read the entry back through GLib's
 * parsers instead of comparing its text, so what counts is the argument list a session would
 * start.
 */
#include "agent/autostart.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/autostart_entry.h"
#include "platform/child_process.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "hx-autostart-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable buffer; the finished name is read from
    // it afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    config_ = pattern;
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(config_); }

  fs::path entry() const { return config_ / "autostart" / "Halvex.desktop"; }

  // The command as a desktop session reads it: the key file's string rules, then the Exec quoting rules.
  std::vector<std::string> execArguments() const {
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    std::vector<std::string> result;
    // A file that is missing or can't be parsed leaves the result empty, which matches none of the
    // expected argument lists.
    if (g_key_file_load_from_file(file, entry().c_str(), G_KEY_FILE_NONE, &error)) {
      gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error);
      // The launcher expands field codes first: "%%" gives "%", and a code like "%f" with no file to
      // open gives nothing.
      std::string expanded;
      for (const char* c = exec != nullptr ? exec : ""; *c != '\0'; ++c) {
        // For example "50%%/%%f" becomes "50%/%f". A single '%' at the very end is dropped.
        if (c[0] != '%') {
          expanded += *c;
        } else if (c[1] != '\0') {
          if (c[1] == '%')
            expanded += '%';
          ++c;
        }
      }
      gchar** argv = nullptr;
      // The null check also keeps `error` from being set twice: if reading the key failed, the
      // error is already filled and the shell parser isn't called.
      if (exec != nullptr && g_shell_parse_argv(expanded.c_str(), nullptr, &argv, &error)) {
        for (gchar** argument = argv; *argument != nullptr; ++argument)
          result.emplace_back(*argument);
        g_strfreev(argv);
      }
      g_free(exec);
    }
    // Does nothing while the error is still null, so success and failure share this cleanup.
    g_clear_error(&error);
    g_key_file_free(file);
    return result;
  }

  fs::path config_;
};

TEST_F(Autostart, OnWritesTheQuotedPathOfThisExecutableAndOffRemovesIt) {
  EXPECT_FALSE(queryAutostart());
  applyAutostart(true);
  EXPECT_TRUE(queryAutostart());
  // Exactly one argument is expected, so a path with spaces that was written unquoted would show
  // up here as several.
  EXPECT_EQ(execArguments(), std::vector<std::string>{platform::ownExecutablePath().value()});

  applyAutostart(true);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(config_ / "autostart"))
    ++files;
  EXPECT_EQ(files, 1u) << "a second add replaces the entry and leaves no temporary file";
  EXPECT_TRUE(queryAutostart());

  applyAutostart(false);
  EXPECT_FALSE(queryAutostart());
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(Autostart, OffWithoutAnEntryStaysOff) {
  applyAutostart(false);
  EXPECT_FALSE(queryAutostart());
}

TEST_F(Autostart, AnEntryMadeByHandCountsAsOn) {
  // The stream doesn't create folders, so the parent must be there first. The text written is no
  // valid key file, so the answer can't depend on parsing it.
  fs::create_directories(config_ / "autostart");
  std::ofstream(entry()) << "anything at all\n";
  EXPECT_TRUE(queryAutostart());
}

// The second path mixes the characters that the Exec quoting treats specially with a literal "%f",
// which has to be written as "%%f" to survive expansion. The third needs the key file's own
// escapes for tab and line break. Each round overwrites the entry of the one before.
TEST_F(Autostart, OddCharactersInThePathSurviveTheDesktopEntryRules) {
  const std::string paths[] = {
      "/opt/Halvex App/halvex",
      "/home/a\"b/$HOME/`id`/back\\slash/50%/%f/halvex",
      "/tmp/tab\there/new\nline/halvex",
      "",
  };
  for (const auto& path : paths) {
    platform::writeAutostartEntry(path);
    EXPECT_EQ(execArguments(), std::vector<std::string>{path}) << path;
  }
}

TEST_F(Autostart, AFailedWriteLeavesTheStateAsItWas) {
  // A file where the folder should be makes every write fail, even for root.
  std::ofstream(config_ / "autostart") << "not a folder\n";
  // The failure must not escape as an exception either, since that would fail the test.
  applyAutostart(true);
  EXPECT_FALSE(queryAutostart());
}

}  // namespace
}  // namespace hx
