// The account session against the system's real credential store: on Linux the Secret Service, inside
// tests/support/with-keyring, which gives the test a private D-Bus session with an unlocked gnome-keyring;
// on Windows Credential Manager, under Wine.
#include "service/account_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "platform/child_process.h"
#include "platform/credential_store.h"
#include "scratch_home.h"

namespace hx {
namespace {

using nlohmann::json;
using testing_support::readWholeFile;

// Runs loadAccountSession, saveAccountSession and the token functions against a real credential
// store and a real app.json, then checks both places. A load takes the names from app.json and the
// token from the store, moves a token found in the file into the store if no usable one is there,
// and rewrites the file without it. The store isn't part of the scratch home, so the fixture
// deletes the credential before and after each test. The last two tests cover competing writers:
// saves prepared under the holder's lock and finished out of order, then two processes replacing
// the same file.
class AccountSession : public ::testing::Test {
 protected:
  void SetUp() override { deleteToken(); }
  void TearDown() override { deleteToken(); }

  std::filesystem::path appFile() const { return home_.halvexFolder() / "app.json"; }
  // Hides hx::writeAppFile inside the fixture, so tests that want the program's own writer must
  // qualify it. The temporary stream closes at the end of its statement, so the text is in the
  // file before a load follows.
  void writeAppFile(const std::string& text) {
    std::filesystem::create_directories(appFile().parent_path());
    std::ofstream(appFile(), std::ios::binary) << text;
  }
  static std::optional<std::string> storedSecret() {
    return platform::systemCredentialStore().read(kAccountCredentialTarget);
  }

  // True when some file under the test's folders holds the text.
  bool anyFileContains(const std::string& text) const { return !home_.filesHolding(text).empty(); }

  testing_support::ScratchHome home_{"session"};
};

TEST_F(AccountSession, AFirstStartGivesEmptyTextsAndWritesAnEmptyAppFile) {
  const AppState state = loadAccountSession();
  EXPECT_EQ(state.email, "");
  EXPECT_EQ(state.machine_name, "");
  EXPECT_EQ(state.token, "");
  // Compares exact bytes: two-space indent, email first and no newline at the end.
  EXPECT_EQ(readWholeFile(appFile()), "{\n  \"email\": \"\",\n  \"machine_name\": \"\"\n}");
}

TEST_F(AccountSession, MovesATokenFromTheAppFileIntoTheKeyring) {
  // The members are out of order and one is unknown, so the exact comparison below also shows that
  // the file is rewritten from the record, with "extra" dropped.
  writeAppFile(R"({"token":"legacy-token-123","machine_name":"Den","email":"a@example.test","extra":1})");
  const AppState state = loadAccountSession();
  EXPECT_EQ(state.email, "a@example.test");
  EXPECT_EQ(state.machine_name, "Den");
  EXPECT_EQ(state.token, "legacy-token-123");
  EXPECT_EQ(storedSecret(), "legacy-token-123");
  EXPECT_EQ(readWholeFile(appFile()), "{\n  \"email\": \"a@example.test\",\n  \"machine_name\": \"Den\"\n}");
  EXPECT_FALSE(anyFileContains("legacy-token-123"));
}

TEST_F(AccountSession, AStoredCredentialWinsOverTheAppFile) {
  ASSERT_TRUE(storeToken("from-the-keyring"));
  writeAppFile(R"({"email":"a@example.test","machine_name":"Den","token":"from-the-file"})");
  const AppState state = loadAccountSession();
  EXPECT_EQ(state.token, "from-the-keyring");
  EXPECT_EQ(storedSecret(), "from-the-keyring");
  // The losing token is not merely ignored: loading also removes it from app.json.
  EXPECT_FALSE(anyFileContains("from-the-file"));
}

TEST_F(AccountSession, AnAppFileMissingARequiredMemberCountsAsAbsent) {
  // In turn: no machine_name, no email, a number where text is needed, an array instead of an
  // object, and text that isn't JSON.
  const char* files[] = {
      R"({"email":"a@example.test","token":"t"})",
      R"({"machine_name":"Den"})",
      R"({"email":"a@example.test","machine_name":5})",
      R"(["email","machine_name"])",
      "{not json",
  };
  for (const char* file : files) {
    writeAppFile(file);
    const AppState state = loadAccountSession();
    EXPECT_EQ(state.email, "") << file;
    EXPECT_EQ(state.machine_name, "") << file;
    EXPECT_EQ(state.token, "") << file;
    // The first file holds a usable token "t", but the record is rejected as a whole, so that
    // token must not reach the store either.
    EXPECT_EQ(storedSecret(), std::nullopt) << file;
  }
}

TEST_F(AccountSession, AnUnusableCredentialIsIgnoredButKept) {
  auto& store = platform::systemCredentialStore();
  // The bytes 0xFF and 0xFE never occur in UTF-8. The length is given explicitly: two such bytes,
  // a space and five letters make 8.
  const std::string notUtf8("\xff\xfe token", 8);
  const std::string tooLong(kMaxTokenBytes + 1, 'x');
  for (const std::string& secret : {notUtf8, tooLong}) {
    // Written through the store itself, as storeToken refuses a secret over kMaxTokenBytes.
    ASSERT_TRUE(store.write(kAccountCredentialTarget, kAccountCredentialLabel, secret));
    writeAppFile(R"({"email":"a@example.test","machine_name":"Den","token":"file-token"})");
    const AppState state = loadAccountSession();
    // The file's token is moved in, replacing the unusable one; with no file token it would stay.
    EXPECT_EQ(state.token, "file-token");
    deleteToken();

    ASSERT_TRUE(store.write(kAccountCredentialTarget, kAccountCredentialLabel, secret));
    writeAppFile(R"({"email":"a@example.test","machine_name":"Den"})");
    EXPECT_EQ(loadAccountSession().token, "");
    // Reads the raw secret, since the empty token above would look the same if loading had deleted
    // the credential.
    EXPECT_EQ(store.read(kAccountCredentialTarget), secret);
    deleteToken();
  }
}

TEST_F(AccountSession, StoreTokenTakesOneTo2560Bytes) {
  const std::string longest(kMaxTokenBytes, 't');
  ASSERT_TRUE(storeToken(longest));
  EXPECT_EQ(storedSecret(), longest);

  // The sizes just outside the range at both ends: 0 bytes and one more than the maximum.
  for (const std::string& bad : {std::string(), std::string(kMaxTokenBytes + 1, 't')}) {
    const Outcome stored = storeToken(bad);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "the account credential has an unsafe size");
  }
  // A refused store leaves the credential that was there before untouched.
  EXPECT_EQ(storedSecret(), longest);
}

TEST_F(AccountSession, SaveWritesNoTokenAndDeleteForgetsIt) {
  AppState state{"a@example.test", "Den", "secret-token-xyz"};
  ASSERT_TRUE(storeToken(state.token));
  saveAccountSession(state);
  EXPECT_EQ(json::parse(readWholeFile(appFile())),
            (json{{"email", "a@example.test"}, {"machine_name", "Den"}}));
  EXPECT_FALSE(anyFileContains("secret-token-xyz"));

  deleteToken();
  EXPECT_EQ(storedSecret(), std::nullopt);
  deleteToken();  // a missing credential is not an error
  EXPECT_EQ(loadAccountSession().token, "");
}

TEST_F(AccountSession, AnUnwritableFolderLeavesOnlyTheRecordInMemory) {
  // The roaming folder is a file, so neither the folder nor app.json can be made.
  std::ofstream(home_.halvexFolder()) << "in the way";
  saveAccountSession(AppState{"a@example.test", "Den", ""});
  EXPECT_EQ(readWholeFile(home_.halvexFolder()), "in the way");
  // An empty email shows that nothing was saved, and that loading also copes when it can't write
  // app.json.
  EXPECT_EQ(loadAccountSession().email, "");
}

// A change is saved in the order of changes, and the file is written once the session lock is free
// again, as each write waits for the disk twice while the tray's Connect and every request need the lock.
TEST_F(AccountSession, ChangesAreSavedInOrderWithTheSessionLockFree) {
  AccountSessionHolder holder;
  const auto fileHolds = [this](const std::string& email) {
    return json::parse(readWholeFile(appFile())).at("email") == email;
  };
  PendingSave earlier, later;
  {
    // Both saves are prepared under the lock, which fixes their order. The block ends before
    // finishSave, so the lock is free for the writing.
    std::scoped_lock sessionLock(holder.lock);
    holder.state.email = "earlier@example.test";
    earlier = prepareSave(holder);
    holder.state.email = "later@example.test";
    later = prepareSave(holder);
  }
  finishSave(holder, later, hx::writeAppFile);
  finishSave(holder, earlier, hx::writeAppFile);  // the earlier save's writer came last
  EXPECT_TRUE(fileHolds("later@example.test")) << readWholeFile(appFile());

  std::vector<bool> lockedWhileWriting;
  const auto noteAndWrite = [&](const std::string& text) {
    // The lock is tried from another thread because a thread must not try a std::mutex it already
    // holds, and a recursive lock would let its owner in. get() waits for the answer, so the probe
    // is over before the write begins.
    lockedWhileWriting.push_back(std::async(std::launch::async, [&holder] {
                                   const bool free = holder.lock.try_lock();
                                   if (free)
                                     holder.lock.unlock();
                                   return !free;
                                 }).get());
    hx::writeAppFile(text);
  };
  // Taken after the two saves above, so only the two updates below count towards the difference.
  const std::uint64_t generation = holder.generation;
  updateAccountSession(
      holder,
      [](AppState& state) {
        state = AppState{"new@example.test", "Den", "token-of-the-new-session"};
      },
      noteAndWrite);
  updateAccountSession(
      holder, [](AppState& state) { state = AppState{}; }, noteAndWrite);
  // Two entries mean the writer ran once per update, and false in both means the lock was free
  // each time.
  EXPECT_EQ(lockedWhileWriting, (std::vector<bool>{false, false}));
  EXPECT_TRUE(fileHolds("")) << readWholeFile(appFile());
  EXPECT_EQ(holder.generation, generation + 2) << "each change is a new session";
  EXPECT_FALSE(anyFileContains("token-of-the-new-session"));
}

// Two instances saving at once, many times: every read of app.json finds one of the two records whole.
TEST_F(AccountSession, TwoProcessesSavingAtOnceNeverLeaveAMixedFile) {
  // The names differ greatly in length, 3000 bytes against 1, so a partial overwrite would leave
  // broken JSON or an email paired with the wrong name.
  const AppState first{"first@example.test", std::string(3000, 'f'), ""};
  const AppState second{"second@example.test", "S", ""};
  // Puts a whole record in place before the savers start, so a read that comes before their first
  // save also finds one of the two.
  saveAccountSession(first);
  const std::filesystem::path own = platform::ownExecutablePath().value();
  // The helper program is expected beside this test's executable, with the same extension, if
  // there is one.
  const std::string saver = (own.parent_path() / ("session_saver" + own.extension().string())).string();
  std::vector<platform::ChildProcess> savers;
  for (const AppState& state : {first, second}) {
    auto started = platform::startProcess({.program = saver,
                                           .arguments = {state.email, state.machine_name, "300"},
                                           .environmentAdditions = {}});
    ASSERT_TRUE(started) << started.error();
    savers.push_back(std::move(*started));
  }

  int reads = 0;
  const auto saving = [&savers] {
    return std::ranges::any_of(savers, [](platform::ChildProcess& child) { return !child.hasEnded(); });
  };
  for (bool more = true; more;) {
    // Asked before the read, so the pass that finds both savers ended still reads once more and
    // checks the final file. A failed open on that pass ends the loop too, as continue goes back
    // to the test of more.
    more = saving();
    std::ifstream in(appFile(), std::ios::binary);
    if (!in)
      continue;  // on Windows, a moment while the file is being replaced
    std::ostringstream text;
    text << in.rdbuf();
    const auto read = parseAppFile(text.str());
    ASSERT_TRUE(read.has_value()) << "read " << reads << " found: " << text.str().substr(0, 200);
    EXPECT_TRUE((read->email == first.email && read->machine_name == first.machine_name) ||
                (read->email == second.email && read->machine_name == second.machine_name))
        << read->email;
    ++reads;
  }
  // Without this the test would pass even if no read had ever opened the file.
  EXPECT_GT(reads, 0);
  for (platform::ChildProcess& child : savers)
    EXPECT_EQ(child.wait().value_or(-1), 0);
  // Nothing but app.json may remain in the folder, such as a temporary file from one of the many
  // saves.
  for (const auto& entry : std::filesystem::directory_iterator(appFile().parent_path()))
    EXPECT_EQ(entry.path().filename(), "app.json") << "left behind";
}

}  // namespace
}  // namespace hx
