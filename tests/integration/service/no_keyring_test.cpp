// With no Secret Service reachable, storing the token fails with the keyring's refusal and nothing
// falls back to a file. Run with DBUS_SESSION_BUS_ADDRESS pointing nowhere and no DISPLAY.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "service/account_session.h"

namespace hx {
namespace {

TEST(NoKeyring, StoringTheTokenIsRefusedAndNoFileHoldsIt) {
  char pattern[] = "/tmp/hx-no-keyring.XXXXXX";
  const std::filesystem::path root = mkdtemp(pattern);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

  const Outcome stored = storeToken("never-on-disk-token");
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().starts_with("the system keyring refused the session: ")) << stored.error();
  EXPECT_GT(stored.error().size(), std::string_view("the system keyring refused the session: ").size());
  EXPECT_EQ(stored.error().find("never-on-disk-token"), std::string::npos);

  // An app.json token can't be moved in, so start-up drops it rather than keep it in the file.
  std::filesystem::create_directories(root / "config" / "Halvex");
  {
    std::ofstream file(root / "config" / "Halvex" / "app.json");
    file << R"({"email":"a@example.test","machine_name":"Den","token":"never-on-disk-token"})";
  }
  const AppState state = loadAccountSession();
  EXPECT_EQ(state.email, "a@example.test");
  EXPECT_EQ(state.token, "");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file())
      continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("never-on-disk-token"), std::string::npos) << entry.path();
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace hx
