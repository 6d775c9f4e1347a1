// Sign in to the development service with the client, keep the token in the real keyring (run inside
// tests/support/with-keyring), and use it for a fleet call through the bridge's dispatcher.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "bridge/dispatch_request.h"
#include "dev_service.h"
#include "scratch_home.h"
#include "service/account_session.h"
#include "service/handle_fleet.h"
#include "service/service_client.h"

namespace hx {
namespace {

using nlohmann::json;

// Runs fleet requests through the dispatcher with a fresh session holder for each test. Only the
// session holder is filled in, which is all the fleet command needs here.
class FleetSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keyring lies outside the scratch home and outlasts a test, so the token is deleted
    // before each test as well as after it. A leftover token would be loaded by the test that
    // expects to have none.
    deleteToken();
    holders_.session = std::make_shared<AccountSessionHolder>();
  }
  void TearDown() override { deleteToken(); }

  json dispatch(const std::string& text) {
    auto request = parseReq(text);
    EXPECT_TRUE(request) << text;
    return dispatchRequest(*request, holders_);
  }

  testing_support::ScratchHome home_{"fleet-sign-in"};
  Holders holders_;
};

TEST_F(FleetSignIn, SignsInStoresTheTokenAndGetsStats) {
  testing_support::DevService service;

  // The third argument is the bearer token, empty because signing in is what provides one.
  const ServiceOutcome login = serviceRequest(
      "POST", "/api/login", "",
      json{{"email", testing_support::kAliceEmail}, {"password", testing_support::kAlicePassword}});
  ASSERT_TRUE(login.succeeded()) << login.description;
  const auto answer = readJsonBody(login.response);
  ASSERT_TRUE(answer) << answer.error();
  const std::string token = answer->value("token", "");
  ASSERT_FALSE(token.empty());
  ASSERT_TRUE(storeToken(token));
  // The state passed in includes the token, so the search through the home folder below really
  // tests that saving leaves it out of the files.
  saveAccountSession(AppState{testing_support::kAliceEmail, "Test PC", token});

  // A later start finds the token in the keyring, and only there.
  holders_.session->state = loadAccountSession();
  EXPECT_EQ(holders_.session->state.token, token);
  EXPECT_EQ(holders_.session->state.email, testing_support::kAliceEmail);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.root())) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find(token), std::string::npos) << entry.path();
  }

  const json reply = dispatch(R"({"id":4,"cmd":"fleet","op":"stats","body":{}})");
  ASSERT_TRUE(reply.contains("results")) << reply;
  // A successful fleet reply is the service's own JSON, with no "ok" member added. Failures are
  // the ones that carry "ok": false.
  EXPECT_FALSE(reply.contains("ok"));
  ASSERT_EQ(reply["results"].size(), 2u);
  EXPECT_EQ(reply["results"][0]["deviceId"], testing_support::kAliceOnline);
  EXPECT_EQ(reply["results"][0]["online"], true);
  EXPECT_EQ(reply["results"][1]["online"], false);
  EXPECT_EQ(service.requests("/api/fleet/stats").at(0)["headers"]["authorization"], "Bearer " + token);

  // A service refusal is a failure reply.
  const json wrong =
      dispatch(R"({"id":5,"cmd":"fleet","op":"rename","body":{"deviceId":"bob-box","name":"x"}})");
  // The whole reply is compared, so it also shows that the request's id, 5 here, is not part of
  // what the dispatcher returns.
  EXPECT_EQ(wrong, (json{{"ok", false}, {"error", "that isn't one of your machines"}}));
}

TEST_F(FleetSignIn, WithoutATokenTheFleetAsksToSignInAgain) {
  testing_support::DevService service;
  // An e-mail with an empty token is the state of a user who is known but no longer signed in:
  // loading gives back the name and leaves the token empty.
  saveAccountSession(AppState{testing_support::kAliceEmail, "Test PC", ""});
  holders_.session->state = loadAccountSession();
  EXPECT_EQ(holders_.session->state.email, testing_support::kAliceEmail);
  EXPECT_EQ(holders_.session->state.token, "");

  const json reply = dispatch(R"({"id":6,"cmd":"fleet","op":"stats","body":{}})");
  EXPECT_EQ(reply, (json{{"ok", false}, {"error", "sign in again to use this"}}));
  // Operation names are case-sensitive: "wake" exists, "Wake" does not. There is still no token at
  // this point, so the answer also shows that the name is checked before the token.
  const json unknown = dispatch(R"({"id":7,"cmd":"fleet","op":"Wake","body":{}})");
  EXPECT_EQ(unknown, (json{{"ok", false}, {"error", "unknown fleet op: Wake"}}));
  // Both refusals were decided locally; no request went out for either.
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace hx
