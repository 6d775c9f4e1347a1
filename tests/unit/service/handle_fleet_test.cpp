// The fleet checks that come before any request; the exchanges with the service are in the
// integration tests.
#include "service/handle_fleet.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

using nlohmann::json;

TEST(HandleFleet, LooksUpTheOperationBeforeTheToken) {
  const char* unknown[] = {"Wake", "WAKE", "", "wake ", "fleet", "stat", "power"};
  for (const bool signedIn : {false, true}) {
    AccountSessionHolder session;
    if (signedIn)
      session.state.token = "a-token";
    for (const char* op : unknown) {
      const auto reply = handleFleet(op, json::object(), session);
      ASSERT_FALSE(reply) << op;
      EXPECT_EQ(reply.error(), std::string("unknown fleet op: ") + op);
    }
  }
}

TEST(HandleFleet, RefusesEveryKnownOperationWithoutAToken) {
  AccountSessionHolder session;
  session.state.email = "someone@example.test";  // signed in by email, but the token is gone
  for (const char* op :
       {"wake", "rename", "stats", "search", "peek", "throw", "send", "watches", "watch", "disconnect"}) {
    const auto reply = handleFleet(op, json{{"deviceId", "d"}}, session);
    ASSERT_FALSE(reply) << op;
    EXPECT_EQ(reply.error(), "sign in again to use this") << op;
  }
}

}  // namespace
}  // namespace hx
