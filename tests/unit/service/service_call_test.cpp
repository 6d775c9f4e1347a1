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

// The bounds tests shorten the deadline and the stall window; these are the values every caller gets
// without asking: no call may be left without an overall deadline unless it sets a stall limit instead.
TEST(ServiceCall, EveryCallHasTheOverallDeadlineUnlessItSaysOtherwise) {
  EXPECT_EQ(ServiceCall{}.deadline, std::chrono::milliseconds(45'000));
  EXPECT_FALSE(ServiceCall{}.stall);
  EXPECT_EQ(StallLimit{}.bytesPerSecond, 1024u);
  EXPECT_EQ(StallLimit{}.window, std::chrono::seconds(60));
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

// Writing a value out recurses once per level: a machine list nested 100,000 deep used to crash the bridge
// as its reply was written.
TEST(ReadJsonBody, RefusesNestingPastTheLimitAndAnAnswerCutOffAtTheSizeLimit) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(readJsonBody({200, nested(512)})) << "512 levels are allowed";
  for (const std::size_t depth : {513u, 100'000u}) {
    const auto parsed =
        readJsonBody({200, R"({"machines":[{"deviceId":"d","tags":)" + nested(depth) + "}]}"});
    ASSERT_FALSE(parsed) << depth;
    EXPECT_EQ(parsed.error(), "nested deeper than 512 levels");
  }
  const auto tooLarge = readJsonBody({200, "", /*bodyOverLimit=*/true});
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error(), "the answer is larger than 16 MiB");
}

}  // namespace
}  // namespace hx
