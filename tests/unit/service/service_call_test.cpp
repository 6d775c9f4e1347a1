// Checks the client makes before anything goes over the network.
#include <gtest/gtest.h>

#include "service/service_client.h"

namespace hx {
namespace {

TEST(ServiceCall, ATokenThatWouldBreakTheHeaderIsNeverSent) {
  for (const std::string& token :
       {std::string("abc\r\nX-Injected: 1"), std::string("abc\n"), std::string("ab\0c", 4)}) {
    ServiceCall call;
    // Port 9 on loopback: should the check ever let the call through, it fails differently.
    call.url = "https://127.0.0.1:9/api/machines";
    call.token = token;
    const ServiceOutcome outcome = performServiceCall(call);
    EXPECT_EQ(outcome.kind, ServiceOutcome::Kind::TransportFailure);
    EXPECT_EQ(outcome.description, "the session token can't be sent");
  }
}

TEST(ServiceCall, UrlsAreTheOriginAndThePathJoined) {
  EXPECT_TRUE(serviceUrl("/api/machines").starts_with("https://"));
  EXPECT_TRUE(serviceUrl("/api/machines").ends_with("/api/machines"));
  EXPECT_EQ(serviceUrl("/a?b=c").find("//a"), std::string::npos);
}

TEST(ReadJsonBody, ParsesTheWholeBodyOrDescribesTheFault) {
  EXPECT_EQ(readJsonBody({200, R"({"a":[1,2]})"}), (nlohmann::json{{"a", {1, 2}}}));
  EXPECT_EQ(readJsonBody({200, "[1,2]"}), nlohmann::json::array({1, 2}));
  for (const char* body : {"", "<html>", R"({"a":1} trailing)", R"({"a":)"}) {
    const auto parsed = readJsonBody({200, body});
    ASSERT_FALSE(parsed) << body;
    EXPECT_FALSE(parsed.error().empty());
    EXPECT_FALSE(parsed.error().starts_with("[json.exception")) << parsed.error();
  }
}

}  // namespace
}  // namespace hx
