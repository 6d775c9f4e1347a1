// The bounds of every service call, against the real development service over HTTPS on the built-in
// origin: a call to a service that never answers ends at its deadline with its message, and an answer
// nested too deep or too large is refused with its message. Nothing is stored or lost either way.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dev_service.h"
#include "service/handle_fleet.h"
#include "service/machine_requests.h"
#include "service/service_client.h"
#include "signed_in_service.h"
#include "viewer/viewer_credential.h"

namespace hx {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The calls as the page (or sign-in) sees them: the message of a failure, empty on success.
std::string messageOf(const Result<json>& result) {
  return result ? "" : result.error();
}
std::string messageOf(const Outcome& result) {
  return result ? "" : result.error();
}
std::string messageOf(const Result<ViewerCredential>& result) {
  return result ? "" : result.error();
}

// Sign-in's login: any failure, a body that can't be read included, gives no token.
std::string loginToken(std::chrono::milliseconds deadline) {
  const ServiceOutcome outcome = serviceRequest(
      "POST", "/api/login", "",
      json{{"email", testing_support::kAliceEmail}, {"password", testing_support::kAlicePassword}}, deadline);
  const auto body = outcome.succeeded() ? readJsonBody(outcome.response) : Result<json>(json());
  return body && body->is_object() ? body->value("token", "") : "";
}

class ServiceBounds : public SignedInService {
 protected:
  void SetUp() override {
    SignedInService::SetUp();
    if (HasFatalFailure())
      return;
    const auto machines = listMachines(token_);
    ASSERT_TRUE(machines) << machines.error();
    machines_ = *machines;
  }

  // What a failed call must leave as it was: the session's token, and the account's machines.
  void expectNothingLost() {
    EXPECT_EQ(session_.state.token, token_);
    const auto machines = listMachines(token_);
    ASSERT_TRUE(machines) << machines.error();
    EXPECT_EQ(*machines, machines_);
  }

  struct Call {
    const char* name;
    const char* path;
    std::function<std::string()> message;
  };

  // Every bounded call, each with the deadline given.
  std::vector<Call> calls(std::chrono::milliseconds deadline) {
    const std::string t = token_;
    const std::string desk = testing_support::kAliceOnline;
    return {
        {"hosts", "/api/machines", [=] { return messageOf(listMachines(t, deadline)); }},
        {"remove", "/api/remove", [=] { return messageOf(removeMachine(t, desk, deadline)); }},
        {"power", "/api/power", [=] { return messageOf(powerMachine(t, desk, "lock", deadline)); }},
        {"viewer ticket", "/api/viewer-ticket",
         [=] { return messageOf(requestViewerCredential(t, desk, deadline)); }},
        {"fleet", "/api/fleet/stats",
         [=, this] { return messageOf(handleFleet("stats", json::object(), session_, deadline)); }},
    };
  }

  json machines_;
};

TEST_F(ServiceBounds, ACallToAServiceThatNeverAnswersEndsAtItsDeadlineWithItsMessage) {
  constexpr std::chrono::milliseconds kDeadline(1500);
  const std::map<std::string, std::string> prefixes = {
      {"hosts", "couldn't reach the server: "}, {"remove", "couldn't remove it: "},
      {"power", "couldn't send that: "},        {"viewer ticket", "couldn't authorize the session: "},
      {"fleet", "couldn't reach the server: "},
  };
  for (const Call& call : calls(kDeadline)) {
    SCOPED_TRACE(call.name);
    service_->setFault({{"path", call.path}, {"hang", true}});
    const auto started = Clock::now();
    const std::string message = call.message();
    const auto took = Clock::now() - started;
    EXPECT_GE(took, kDeadline - std::chrono::milliseconds(100));
    EXPECT_LT(took, kDeadline + std::chrono::seconds(10));
    EXPECT_TRUE(message.starts_with(prefixes.at(call.name))) << message;
    EXPECT_NE(message.find("timed out"), std::string::npos) << message;
  }

  service_->setFault({{"path", "/api/login"}, {"hang", true}});
  const auto started = Clock::now();
  EXPECT_EQ(loginToken(kDeadline), "");
  EXPECT_LT(Clock::now() - started, kDeadline + std::chrono::seconds(10));
  expectNothingLost();
}

// Downloads that may take long have no deadline; they end once fewer than 1 KiB/s arrive over a whole
// stall window (a minute; three seconds here), which also ends a service that never answers. A burst now and
// then counts for its own window only: libcurl's recent speed, which such bursts keep up, is not the rule.
TEST_F(ServiceBounds, AStreamedCallEndsOnceItStallsButNotWhileBytesKeepComing) {
  const StallLimit stall{1024, std::chrono::seconds(3)};
  const struct {
    const char* name;
    json fault;
    std::size_t completeSize;  // 0: the call ends as too slow
  } cases[] = {
      {"never answered", {{"hang", true}}, 0},
      {"stops part way", {{"padTo", 100'000}, {"stallAfter", 1000}}, 0},
      {"trickles", {{"padTo", 100'000}, {"bytesPerSecond", 200}}, 0},
      {"6 KiB bursts every 7 s, under the rate on average",
       {{"padTo", 43'000}, {"burstBytes", 6144}, {"burstEveryMs", 7000}},
       0},
      {"slow but steady, longer than the window", {{"padTo", 100'000}, {"bytesPerSecond", 20'000}}, 100'000},
      {"steady, just over the rate", {{"padTo", 7000}, {"bytesPerSecond", 1400}}, 7000},
  };
  for (const auto& [name, fault, completeSize] : cases) {
    SCOPED_TRACE(name);
    json withPath = fault;
    withPath["path"] = "/api/machines";
    service_->setFault(withPath);
    std::size_t received = 0;
    ServiceCall call;
    call.url = serviceUrl("/api/machines");
    call.token = token_;
    call.deadline.reset();
    call.stall = stall;
    call.bodySink = [&received](std::string_view piece) {
      received += piece.size();
      return true;
    };
    const auto started = Clock::now();
    const ServiceOutcome outcome = performServiceCall(call);
    EXPECT_LT(Clock::now() - started, 2 * stall.window + std::chrono::seconds(10));
    if (completeSize != 0) {
      EXPECT_TRUE(outcome.succeeded()) << outcome.description;
      EXPECT_EQ(received, completeSize);
      continue;
    }
    EXPECT_EQ(outcome.kind, ServiceOutcome::Kind::TransportFailure);
    EXPECT_NE(outcome.description.find("too slow"), std::string::npos) << outcome.description;
  }
  expectNothingLost();
}

// Writing a reply out recurses once per level: a machine list nested 100,000 deep used to crash the bridge.
// An answer read whole stops at 16 MiB; the padded one here is valid JSON that would otherwise be read.
TEST_F(ServiceBounds, AnAnswerNestedTooDeepOrTooLargeIsRefusedWithItsMessage) {
  const std::string deep = "nested deeper than 512 levels";
  const std::string large = "the answer is larger than 16 MiB";
  const std::map<std::string, std::string> prefixes = {
      {"hosts", "bad response: "},
      {"viewer ticket", "the server returned an unreadable session ticket: "},
      {"fleet", "bad response: "},
  };
  const std::map<std::string, std::string> goodBodies = {
      {"hosts", R"({"machines":[]})"},
      {"viewer ticket",
       R"({"deviceId":"d","refreshExpiresAt":1,"refreshId":"r","refreshToken":"rt","ticket":"t"})"},
      {"fleet", R"({"results":[]})"},
  };
  constexpr long long kOverLimit = 16 * 1024 * 1024 + 1;
  for (const Call& call : calls(kServiceCallDeadline)) {
    if (!prefixes.contains(call.name))
      continue;  // remove and power read no body
    SCOPED_TRACE(call.name);
    service_->setFault({{"path", call.path}, {"nestDepth", 100'000}, {"body", R"({"note":@NESTED@})"}});
    EXPECT_EQ(call.message(), prefixes.at(call.name) + deep);
    service_->setFault(
        {{"path", call.path}, {"status", 200}, {"body", goodBodies.at(call.name)}, {"padTo", kOverLimit}});
    EXPECT_EQ(call.message(), prefixes.at(call.name) + large);
    service_->setFault({{"path", call.path},
                        {"status", 200},
                        {"body", goodBodies.at(call.name)},
                        {"padTo", kOverLimit - 1}});
    EXPECT_EQ(call.message(), "") << "an answer of exactly 16 MiB is read";
  }

  service_->setFault(
      {{"path", "/api/login"}, {"nestDepth", 100'000}, {"body", R"({"token":"t","n":@NESTED@})"}});
  EXPECT_EQ(loginToken(kServiceCallDeadline), "");
  service_->setFault(
      {{"path", "/api/login"}, {"status", 200}, {"body", R"({"token":"t"})"}, {"padTo", kOverLimit}});
  EXPECT_EQ(loginToken(kServiceCallDeadline), "");
  expectNothingLost();
}

// Answers read whole go through the same strict reader as every other outside text: a byte-order mark (which
// the JSON library skips on its own) or a member given twice (of which it keeps the last) makes the answer
// unreadable, whether it is a success that is read or a failure whose "error" text is shown.
TEST_F(ServiceBounds, AnAnswerWithAByteOrderMarkOrAMemberGivenTwiceIsUnreadable) {
  const std::string t = token_;
  const std::string desk = testing_support::kAliceOnline;
  const struct {
    const char* name;
    const char* path;
    int status;
    std::string readable;  // an answer that is read as it should be, with a member "m" the strict reader sees
    std::string repeated;  // the same with "m" given twice
    std::function<std::string()> message;
    std::string readMessage;   // what the readable answer gives
    std::string refusedBom;    // what it gives with a byte-order mark in front
    std::string refusedTwice;  // what the repeated one gives
  } cases[] = {
      {"machine list", "/api/machines", 200, R"({"machines":[{"m":1}]})", R"({"machines":[{"m":1,"m":2}]})",
       [=] {
         const auto list = listMachines(t);
         return list ? list->dump() : list.error();
       },
       R"([{"m":1}])", "bad response: invalid JSON at byte 1", "bad response: a member is given twice"},
      {"fleet answer", "/api/fleet/stats", 200, R"({"m":1})", R"({"m":1,"m":2})",
       [this] { return messageOf(handleFleet("stats", json::object(), session_)); }, "",
       "bad response: invalid JSON at byte 1", "bad response: a member is given twice"},
      {"fleet refusal", "/api/fleet/stats", 404, R"({"error":"m"})", R"({"error":"m","error":"n"})",
       [this] { return messageOf(handleFleet("stats", json::object(), session_)); }, "m",
       "request failed (404)", "request failed (404)"},
      {"ticket refusal", "/api/viewer-ticket", 404, R"({"error":"m"})", R"({"error":"m","error":"n"})",
       [=] { return messageOf(requestViewerCredential(t, desk)); }, "m", "session authorization failed (404)",
       "session authorization failed (404)"},
      {"login", "/api/login", 200, R"({"token":"m"})", R"({"token":"m","token":"n"})",
       [] { return loginToken(kServiceCallDeadline); }, "m", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = [&](const std::string& body) {
      service_->setFault({{"path", c.path}, {"status", c.status}, {"body", body}});
      return c.message();
    };
    EXPECT_EQ(answer(c.readable), c.readMessage);
    EXPECT_EQ(answer("\xEF\xBB\xBF" + c.readable), c.refusedBom);
    EXPECT_EQ(answer(c.repeated), c.refusedTwice);
  }
  expectNothingLost();
}

}  // namespace
}  // namespace hx
