// The account session when the Secret Service refuses the token. The same cases run twice: as
// no_keyring_test with no Secret Service at all (the session bus address points nowhere), and as
// locked_keyring_test inside tests/support/with-keyring with HX_LOCK_KEYRING=1, where the default collection
// is locked first; with no DISPLAY its unlock prompt cannot open, so libsecret refuses rather than waits.
// Either way storing is refused with the keyring's words, and the token never falls back to a file.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_control.h"
#include "bridge/dispatch_request.h"
#include "dev_service.h"
#include "scratch_home.h"
#include "service/account_session.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::readWholeFile;

constexpr std::string_view kRefused = "the system keyring refused the session: ";
constexpr std::string_view kLockedWords = "Cannot create an item in a locked collection";

bool lockedKeyringRun() {
  const char* value = getenv("HX_LOCK_KEYRING");
  return value != nullptr && std::string_view(value) == "1";
}

// Locks the default collection of the Secret Service on the bus; false when that did not happen.
bool lockDefaultCollection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  bool locked = false;
  if (service != nullptr) {
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    if (collection != nullptr) {
      GList* objects = g_list_append(nullptr, collection);
      locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) == 1;
      g_list_free(objects);
      g_object_unref(collection);
    }
    g_object_unref(service);
  }
  g_clear_error(&error);
  return locked;
}

class KeyringRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (lockedKeyringRun()) {
      ASSERT_TRUE(lockDefaultCollection()) << "the keyring's default collection could not be locked";
    }
    setenv("HX_DEV_AGENT_EXIT_WITH_PARENT", "1", 1);
    // The agent "enrols" without asking any service and runs without reporting.
    const fs::path scenario = home_.root() / "scenario.json";
    testing_support::writeWholeFile(scenario,
                                    json{{"enroll", {{"exitCode", 0}}}, {"run", {{"report", false}}}}.dump());
    setenv("HX_DEV_AGENT_SCENARIO", scenario.c_str(), 1);
  }

  void TearDown() override {
    std::scoped_lock agentLock(holders_.agent->lock);
    terminateAgent(*holders_.agent);
  }

  json dispatch(const json& request) {
    auto parsed = parseReq(request.dump());
    EXPECT_TRUE(parsed.has_value()) << request.dump();
    return parsed ? dispatchRequest(*parsed, holders_) : json();
  }

  // The refusal's own words follow the prefix: for a locked collection they are known.
  static void expectRefusal(const std::string& message, std::string_view prefix) {
    ASSERT_TRUE(message.starts_with(prefix)) << message;
    const std::string_view words = std::string_view(message).substr(prefix.size());
    if (lockedKeyringRun()) {
      EXPECT_EQ(words, std::string(kRefused) + std::string(kLockedWords));
    } else {
      EXPECT_GT(words.size(), kRefused.size()) << message;
    }
    EXPECT_TRUE(words.starts_with(kRefused)) << message;
  }

  fs::path appFile() const { return home_.halvexFolder() / "app.json"; }

  std::vector<std::string> filesHolding(const std::string& text) const { return home_.filesHolding(text); }

  testing_support::ScratchHome home_{"keyring-refusal"};
  Holders holders_{std::make_shared<AccountSessionHolder>(), std::make_shared<AgentProcessHolder>(),
                   std::make_shared<MaydayProcess>()};
};

TEST_F(KeyringRefusal, StoringTheTokenIsRefusedAndNoFileHoldsIt) {
  const Outcome stored = storeToken("never-on-disk-token");
  ASSERT_FALSE(stored);
  expectRefusal(stored.error(), "");
  EXPECT_EQ(stored.error().find("never-on-disk-token"), std::string::npos);

  // An app.json token can't be moved in, so start-up drops it rather than keep it in the file.
  fs::create_directories(home_.halvexFolder());
  std::ofstream(appFile())
      << R"({"email":"a@example.test","machine_name":"Den","token":"never-on-disk-token"})";
  const AppState state = loadAccountSession();
  EXPECT_EQ(state.email, "a@example.test");
  EXPECT_EQ(state.machine_name, "Den");
  EXPECT_EQ(state.token, "");
  EXPECT_EQ(json::parse(readWholeFile(appFile())),
            (json{{"email", "a@example.test"}, {"machine_name", "Den"}}));
  EXPECT_EQ(filesHolding("never-on-disk-token"), std::vector<std::string>{});
}

// The refused token goes nowhere; the session keeps its earlier names, and no agent is started.
TEST_F(KeyringRefusal, SignInReportsTheRefusalAndKeepsTheEarlierNames) {
  testing_support::DevService service;
  const std::string token = "refused-token-4711";
  service.setFault({{"path", "/api/login"}, {"status", 200}, {"body", json{{"token", token}}.dump()}});
  holders_.session->state = AppState{"earlier@example.test", "Earlier PC", "earlier-session-token"};
  saveAccountSession(holders_.session->state);

  const json reply = dispatch({{"cmd", "signIn"},
                               {"email", testing_support::kAliceEmail},
                               {"password", testing_support::kAlicePassword},
                               {"name", "Lab PC"}});
  EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
  EXPECT_EQ(reply.size(), 2u) << reply.dump();
  expectRefusal(reply.value("error", ""), "signed in, but couldn't protect the account session: ");
  EXPECT_EQ(reply.dump().find(token), std::string::npos);
  EXPECT_EQ(reply.dump().find(testing_support::kAlicePassword), std::string::npos);

  EXPECT_EQ(holders_.session->state.email, "earlier@example.test");
  EXPECT_EQ(holders_.session->state.machine_name, "Earlier PC");
  EXPECT_EQ(holders_.session->state.token, "");
  EXPECT_EQ(json::parse(readWholeFile(appFile())),
            (json{{"email", "earlier@example.test"}, {"machine_name", "Earlier PC"}}));
  EXPECT_FALSE(holders_.agent->child.has_value()) << "no agent is started";
  EXPECT_EQ(filesHolding(token), std::vector<std::string>{});
  EXPECT_EQ(filesHolding(testing_support::kAlicePassword), std::vector<std::string>{});
}

// Deleting the credential is refused too, and that is not reported: the sign-out still forgets the session.
TEST_F(KeyringRefusal, SignOutStillForgetsTheSession) {
  ASSERT_EQ(dispatch({{"cmd", "startAgent"}}), (json{{"ok", true}}));
  holders_.session->state = AppState{"a@example.test", "Den", "in-memory-token"};
  saveAccountSession(holders_.session->state);

  EXPECT_EQ(dispatch({{"cmd", "signOut"}}), (json{{"ok", true}, {"maydayStopping", false}}));
  EXPECT_EQ(holders_.session->state.email, "");
  EXPECT_EQ(holders_.session->state.machine_name, "");
  EXPECT_EQ(holders_.session->state.token, "");
  EXPECT_FALSE(holders_.agent->child.has_value());
  EXPECT_EQ(json::parse(readWholeFile(appFile())), (json{{"email", ""}, {"machine_name", ""}}));
  EXPECT_EQ(loadAccountSession().token, "");
}

}  // namespace
}  // namespace hx
