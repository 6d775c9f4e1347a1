// Asking the service for a viewer credential, against the real development service on the built-in origin,
// and the openViewer request's failures through the real dispatcher.
#include "viewer/viewer_credential.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/dispatch_request.h"
#include "dev_service.h"

namespace hx {
namespace {

using nlohmann::json;
using testing_support::DevService;

// An answer that passes as a credential. The expiry 1.7650000005e9 is 1765000000.5, so a reader
// that took whole numbers only would fail on it.
const std::string kComplete =
    R"({"ticket":"tk-1","deviceId":"alice-desk","refreshId":"rid","refreshToken":"rt","refreshExpiresAt":1.7650000005e9})";

struct FailureCase {
  const char* name;
  json fault;         // for /api/viewer-ticket; null for the service's own answer
  std::string error;  // empty: a credential; a text ending in ": " is a prefix
};

// Signs Alice in against a fresh service for each test. A failed sign-in ends the test in SetUp,
// because an empty token would take the path that sends nothing and blur every later result.
class ViewerCredentialRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    token_ = service_.signIn(testing_support::kAliceEmail, testing_support::kAlicePassword);
    ASSERT_FALSE(token_.empty());
  }
  DevService service_;
  std::string token_;
};

TEST_F(ViewerCredentialRequest, MapsEveryAnswerToACredentialOrItsMessage) {
  // The rows without a fault stand first, so no fault has been set yet when the service answers
  // for itself. In the "not JSON" row the leading t could still begin true, so parsing fails at
  // the i, byte 2. The last row gives the five members as an array, with an empty device id and a
  // negative expiry, and still yields a credential, while an empty ticket or refresh token is
  // turned down.
  const FailureCase cases[] = {
      {"own machine", nullptr, ""},
      {"another account's machine", nullptr, "that isn't one of your machines or a live Quick Support code"},
      {"401 with a message",
       {{"status", 401}, {"body", R"({"error":"your session has expired"})"}},
       "your session has expired"},
      {"401 with an empty message", {{"status", 401}, {"body", R"({"error":""})"}}, ""},
      {"502 with a page", {{"status", 502}, {"notJson", true}}, "session authorization failed (502)"},
      {"500 whose error is no text",
       {{"status", 500}, {"body", R"({"error":7})"}},
       "session authorization failed (500)"},
      {"dropped", {{"drop", true}}, "couldn't authorize the session: "},
      {"not JSON",
       {{"status", 200}, {"body", "ticket=tk-secret"}},
       "the server returned an unreadable session ticket: invalid JSON at byte 2"},
      {"missing expiry",
       {{"status", 200},
        {"body", R"({"ticket":"tk-secret","deviceId":"d","refreshId":"r","refreshToken":"t"})"}},
       "the server returned an incomplete session credential: missing member refreshExpiresAt"},
      {"repeated member",
       {{"status", 200},
        {"body",
         R"({"ticket":"a","ticket":"b","deviceId":"d","refreshId":"r","refreshToken":"t","refreshExpiresAt":1})"}},
       "the server returned an incomplete session credential: a member is given twice"},
      {"empty ticket",
       {{"status", 200},
        {"body", R"({"ticket":"","deviceId":"d","refreshId":"r","refreshToken":"t","refreshExpiresAt":1})"}},
       "the server did not issue a complete session credential"},
      {"empty refresh token",
       {{"status", 200},
        {"body", R"({"ticket":"t","deviceId":"d","refreshId":"r","refreshToken":"","refreshExpiresAt":1})"}},
       "the server did not issue a complete session credential"},
      {"empty device id and an exponent", {{"status", 200}, {"body", R"(["t","","r","rt",-1.5e-3])"}}, ""},
  };
  for (const auto& [name, fault, error] : cases) {
    SCOPED_TRACE(name);
    if (!fault.is_null()) {
      json withPath = fault;
      withPath["path"] = "/api/viewer-ticket";
      service_.setFault(withPath);
    }
    // The row's name picks the machine. If that row were renamed here or there alone, it would ask
    // for Alice's own machine and get a credential instead of the refusal.
    const std::string target = std::string(name) == "another account's machine"
                                   ? testing_support::kBobMachine
                                   : testing_support::kAliceOnline;
    const auto credential = requestViewerCredential(token_, target);
    // An empty error means a credential unless the fault's status is 400 or more. The 401 row with
    // an empty message therefore goes to the else branch, where the request must fail with an
    // empty text. A fault without a status, such as the dropped one, counts as 200 and lands there
    // through its error text.
    if (error.empty() && !(fault.is_object() && fault.value("status", 200) >= 400)) {
      ASSERT_TRUE(credential) << credential.error();
      EXPECT_FALSE(credential->ticket.empty());
      EXPECT_FALSE(credential->refreshToken.empty());
    } else {
      ASSERT_FALSE(credential);
      if (error.ends_with(": "))
        EXPECT_TRUE(credential.error().starts_with(error)) << credential.error();
      else
        EXPECT_EQ(credential.error(), error);
      // Two of the bodies carry tk-secret, so a message that quoted the answer would be caught
      // here.
      EXPECT_EQ(credential.error().find("tk-secret"), std::string::npos);
    }
  }
}

TEST_F(ViewerCredentialRequest, SendsTheTargetUnchangedAndNothingWithoutAToken) {
  service_.clearRequests();
  const auto signedOut = requestViewerCredential("", "alice-desk");
  ASSERT_FALSE(signedOut);
  EXPECT_EQ(signedOut.error(), "sign in again before connecting");
  EXPECT_TRUE(service_.requests("/api/viewer-ticket").empty());

  // The leading zero would be lost if the code travelled as a number, and & or # would split the
  // text in an unescaped query.
  for (const std::string target : {"042917", "a&b#c"}) {
    // The canned answer names alice-desk for both targets and is still accepted.
    service_.setFault({{"path", "/api/viewer-ticket"}, {"status", 200}, {"body", kComplete}});
    ASSERT_TRUE(requestViewerCredential(token_, target));
  }
  const json sent = service_.requests("/api/viewer-ticket");
  ASSERT_EQ(sent.size(), 2u);
  // Parsed values are compared, so spacing is free but an extra member fails. The outer
  // parentheses keep the macro from splitting the braces at their comma.
  EXPECT_EQ(json::parse(sent[0].at("body").get<std::string>()), (json{{"deviceId", "042917"}}));
  EXPECT_EQ(json::parse(sent[1].at("body").get<std::string>()), (json{{"deviceId", "a&b#c"}}));
  EXPECT_EQ(sent[0].at("headers").at("authorization"), "Bearer " + token_);
}

TEST_F(ViewerCredentialRequest, OpenViewerRepliesWithTheFailure) {
  Holders holders{std::make_shared<AccountSessionHolder>(), std::make_shared<AgentProcessHolder>(),
                  std::make_shared<MaydayProcess>()};
  // The holders are captured by reference, so the token stored between the two calls is seen by
  // the second.
  const auto open = [&holders] {
    auto request = parseReq(R"({"cmd":"openViewer","deviceId":"alice-desk","name":"Desk"})");
    return dispatchRequest(*request, holders);
  };
  EXPECT_EQ(open(), (json{{"ok", false}, {"error", "sign in again before connecting"}}));
  holders.session->state.token = token_;
  service_.setFault(
      {{"path", "/api/viewer-ticket"}, {"status", 403}, {"body", R"({"error":"viewing is off"})"}});
  EXPECT_EQ(open(), (json{{"ok", false}, {"error", "viewing is off"}}));
  EXPECT_EQ(holders.session->state.token, token_) << "a refusal changes no stored state";
}

}  // namespace
}  // namespace hx
