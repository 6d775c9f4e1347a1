// The service client and the calls built on it, against the real development service over HTTPS on the
// program's built-in origin (https://localhost:47443, trusted through the development CA). On Linux over
// libcurl, on Windows (under Wine) over WinHTTP.
#include "service/service_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>

#include "dev_service.h"
#include "service/handle_fleet.h"
#include "service/machine_requests.h"
#include "signed_in_service.h"

namespace hx {
namespace {

using nlohmann::json;

// What a call gave, as the page would see it: an error text or success.
struct Seen {
  // Kept apart from the text because a failure can have an empty one: the fleet call answered with
  // 409 and {"error":""} gives ok false and error "".
  bool ok = false;
  std::string error;
  // The answer's JSON on success; null for a failure, and for calls that report only whether they
  // worked.
  json value;
};

// Two overloads bring both result types into one shape, so a single table can hold calls that
// return JSON and calls that return nothing.
Seen seen(const Result<json>& result) {
  return result ? Seen{true, "", *result} : Seen{false, result.error(), nullptr};
}
Seen seen(const Outcome& result) {
  return result ? Seen{true, "", nullptr} : Seen{false, result.error(), nullptr};
}

using ServiceClient = SignedInService;

// One row of the table: the fault to inject, the call to make and the outcome the page should see.
// The call is a function so that it runs only after its fault has been set.
struct OutcomeCase {
  const char* name;
  json fault;  // null: the service answers as it would
  std::function<Seen()> call;
  bool ok;
  std::string error;  // the exact message, or its start when prefixOnly
  bool prefixOnly = false;
};

TEST_F(ServiceClient, EachOutcomeGivesItsMessage) {
  const std::string t = token_;
  const auto hosts = [t] { return seen(listMachines(t)); };
  const auto remove = [t] { return seen(removeMachine(t, testing_support::kAliceOnline)); };
  const auto power = [t] { return seen(powerMachine(t, testing_support::kAliceOnline, "lock")); };
  const auto fleet = [this] { return seen(handleFleet("stats", json::object(), session_)); };
  // With the default empty body there is no error text to take from the answer, so the message has
  // to come from the status alone.
  const auto status = [](const char* path, int code, std::string body = "") {
    return json{{"path", path}, {"status", code}, {"body", body}};
  };
  // The given status with a body that is not JSON. With 200 it separates the calls that read the
  // answer from those that only look at the status.
  const auto html = [](const char* path, int code) {
    return json{{"path", path}, {"status", code}, {"notJson", true}};
  };
  const auto drop = [](const char* path) { return json{{"path", path}, {"drop", true}}; };
  const std::string expired = "your session expired — sign in again";
  const std::string notYours = "that isn't one of your machines";

  // All calls give 401 the same "session expired" text. Remove and power also single out 403, and
  // only power singles out 409, as an offline machine. The fleet call shows the answer's own error
  // text when it is a string, even an empty one, and falls back to "request failed (502)" for
  // HTML, for an error of 5 or for an array; on 401 it ignores that text.
  const OutcomeCase cases[] = {
      {"hosts: no token", nullptr, [] { return seen(listMachines("")); }, false,
       "sign in again to list your machines"},
      {"hosts: 401", status("/api/machines", 401), hosts, false, expired},
      {"hosts: 403 is not singled out", status("/api/machines", 403), hosts, false,
       "couldn't reach the server: the server answered with status 403"},
      {"hosts: 409", status("/api/machines", 409), hosts, false,
       "couldn't reach the server: the server answered with status 409"},
      {"hosts: 500", status("/api/machines", 500), hosts, false,
       "couldn't reach the server: the server answered with status 500"},
      {"hosts: transport", drop("/api/machines"), hosts, false, "couldn't reach the server: ", true},
      {"hosts: not JSON", html("/api/machines", 200), hosts, false, "bad response: ", true},

      {"remove: no token", nullptr, [] { return seen(removeMachine("", "x")); }, false,
       "sign in again to change your machines"},
      {"remove: success whatever the body", html("/api/remove", 200), remove, true, ""},
      {"remove: 401", status("/api/remove", 401), remove, false, expired},
      {"remove: 403", status("/api/remove", 403), remove, false, notYours},
      {"remove: 409 is not singled out", status("/api/remove", 409), remove, false,
       "couldn't remove it: the server answered with status 409"},
      {"remove: 500", status("/api/remove", 500), remove, false,
       "couldn't remove it: the server answered with status 500"},
      {"remove: transport", drop("/api/remove"), remove, false, "couldn't remove it: ", true},

      {"power: no token", nullptr, [] { return seen(powerMachine("", "x", "lock")); }, false,
       "sign in again to change your machines"},
      {"power: success whatever the body", html("/api/power", 200), power, true, ""},
      {"power: 401", status("/api/power", 401), power, false, expired},
      {"power: 403", status("/api/power", 403), power, false, notYours},
      {"power: 409", status("/api/power", 409), power, false, "that machine is offline"},
      {"power: 500", status("/api/power", 500), power, false,
       "couldn't send that: the server answered with status 500"},
      {"power: transport", drop("/api/power"), power, false, "couldn't send that: ", true},

      {"fleet: 401 whatever the body", status("/api/fleet/stats", 401, R"({"error":"other words"})"), fleet,
       false, expired},
      {"fleet: 403 with an error text", status("/api/fleet/stats", 403, R"({"error":"not yours, sorry"})"),
       fleet, false, "not yours, sorry"},
      {"fleet: 409 with an empty error text", status("/api/fleet/stats", 409, R"({"error":""})"), fleet,
       false, ""},
      {"fleet: 404 with an error text", status("/api/fleet/stats", 404, R"({"error":"no such thing"})"),
       fleet, false, "no such thing"},
      {"fleet: 404 with HTML", html("/api/fleet/stats", 404), fleet, false, "request failed (404)"},
      {"fleet: 502 not JSON", html("/api/fleet/stats", 502), fleet, false, "request failed (502)"},
      {"fleet: 502 error not a text", status("/api/fleet/stats", 502, R"({"error":5})"), fleet, false,
       "request failed (502)"},
      {"fleet: 502 JSON array", status("/api/fleet/stats", 502, R"(["error"])"), fleet, false,
       "request failed (502)"},
      {"fleet: transport", drop("/api/fleet/stats"), fleet, false, "couldn't reach the server: ", true},
      {"fleet: success not JSON", html("/api/fleet/stats", 200), fleet, false, "bad response: ", true},
  };
  // Each fault is set just before the call it is meant for. Rows with a null fault pass an empty
  // token, and the call refuses that with its own message.
  for (const OutcomeCase& c : cases) {
    if (!c.fault.is_null())
      service_->setFault(c.fault);
    const Seen result = c.call();
    EXPECT_EQ(result.ok, c.ok) << c.name << ": " << result.error;
    if (c.prefixOnly) {
      // The rest of these messages comes from the transport or the JSON parser and its wording is
      // not fixed, so only the start is compared. The size check makes sure that something follows
      // the prefix.
      EXPECT_TRUE(result.error.starts_with(c.error)) << c.name << ": " << result.error;
      EXPECT_GT(result.error.size(), c.error.size()) << c.name << ": the description is missing";
    } else {
      EXPECT_EQ(result.error, c.error) << c.name;
    }
  }
}

TEST_F(ServiceClient, TheServiceOwnRefusalsMapTheSameWay) {
  using testing_support::kAliceOffline;
  using testing_support::kBobMachine;
  // No faults here: the service itself refuses another account's machine, an offline machine and
  // an unknown token, and the messages match those that the injected statuses gave above.
  EXPECT_EQ(seen(removeMachine(token_, kBobMachine)).error, "that isn't one of your machines");
  EXPECT_EQ(seen(powerMachine(token_, kAliceOffline, "restart")).error, "that machine is offline");
  EXPECT_EQ(seen(listMachines("not-a-token")).error, "your session expired — sign in again");

  const Seen machines = seen(listMachines(token_));
  ASSERT_TRUE(machines.ok) << machines.error;
  ASSERT_EQ(machines.value.size(), 2u);
  EXPECT_EQ(machines.value[0]["deviceId"], testing_support::kAliceOnline);

  // This really changes the service's state: the account goes from two machines to one, which the
  // next listing has to show.
  ASSERT_TRUE(removeMachine(token_, kAliceOffline));
  EXPECT_EQ(seen(listMachines(token_)).value.size(), 1u);
}

TEST_F(ServiceClient, SendsTheBearerTokenAndJsonBodyAndNothingForGet) {
  ASSERT_TRUE(powerMachine(token_, testing_support::kAliceOnline, "lock"));
  ASSERT_TRUE(listMachines(token_));
  // Entry 0 is the first power request in the service's log, with the header names in lower case.
  const json power = service_->requests("/api/power").at(0);
  EXPECT_EQ(power["method"], "POST");
  EXPECT_EQ(power["headers"]["authorization"], "Bearer " + token_);
  EXPECT_EQ(power["headers"]["content-type"], "application/json");
  const json body = json::parse(power["body"].get<std::string>());
  EXPECT_EQ(body["deviceId"], testing_support::kAliceOnline);
  EXPECT_EQ(body["action"], "lock");
  // Only the start of the key is fixed here. It begins with "windows:" on Linux as well, so the
  // prefix does not tell which platform sent the request.
  EXPECT_TRUE(body["idempotencyKey"].get<std::string>().starts_with("windows:power:"));

  const json machines = service_->requests("/api/machines").at(0);
  EXPECT_EQ(machines["method"], "GET");
  EXPECT_EQ(machines["body"], "");
  // A GET has no body, so it must not announce a content type either, nor ask with an Expect
  // header for leave to send one.
  EXPECT_FALSE(machines["headers"].contains("content-type"));
  EXPECT_FALSE(machines["headers"].contains("expect"));

  // Sign-in carries no authorization header.
  const ServiceOutcome login =
      serviceRequest("POST", "/api/login", "", json{{"email", "x"}, {"password", "y"}});
  // An error status is a kind of its own, apart from a transport failure, and the response stays
  // available with its status and body.
  EXPECT_EQ(login.kind, ServiceOutcome::Kind::StatusFailure);
  EXPECT_EQ(login.response.status, 401);
  // back() takes the newest login in the log, the one just made, whatever logins came before it.
  EXPECT_FALSE(service_->requests("/api/login").back()["headers"].contains("authorization"));
}

TEST_F(ServiceClient, FleetAddsAnIdempotencyKeyOnlyWhereItShould) {
  using testing_support::kAliceOnline;
  // Reads what the service received last on a path. The calls in this test drop their results,
  // since only the request they sent matters.
  const auto lastBody = [this](const char* path) {
    return json::parse(service_->requests(path).back()["body"].get<std::string>());
  };

  (void)handleFleet("send", json{{"from", kAliceOnline}, {"to", kAliceOnline}, {"path", "/x"}}, session_);
  // The caller gave no key, so one was added, and its prefix names the operation.
  const std::string key = lastBody("/api/fleet/send")["idempotencyKey"];
  EXPECT_TRUE(key.starts_with("windows:send:")) << key;

  (void)handleFleet("send", json{{"to", kAliceOnline}, {"idempotencyKey", 42}}, session_);
  // A key the caller supplies is kept as it is, even when it is a number and not text.
  EXPECT_EQ(lastBody("/api/fleet/send")["idempotencyKey"], 42);

  (void)handleFleet("send", json::array({1, 2}), session_);
  // An array has no members to add a key to, so it is sent on unchanged.
  EXPECT_EQ(lastBody("/api/fleet/send"), json::array({1, 2}));

  (void)handleFleet("wake", json{{"deviceId", kAliceOnline}}, session_);
  // wake gets a key too, although its path lies outside /api/fleet: what counts is the operation,
  // not the path.
  EXPECT_TRUE(lastBody("/api/wake")["idempotencyKey"].get<std::string>().starts_with("windows:wake:"));

  (void)handleFleet("throw", json{{"to", kAliceOnline}, {"url", "https://example.test/"}}, session_);
  EXPECT_TRUE(
      lastBody("/api/fleet/throw")["idempotencyKey"].get<std::string>().starts_with("windows:throw:"));

  (void)handleFleet("rename", json{{"deviceId", kAliceOnline}, {"name", "Desk 2"}}, session_);
  // Comparing the whole body shows that rename gets no key; an added member would make this fail.
  EXPECT_EQ(lastBody("/api/rename"), (json{{"deviceId", kAliceOnline}, {"name", "Desk 2"}}));
}

TEST_F(ServiceClient, FleetGetSendsNoBodyAndAnswersPassThrough) {
  // The argument is there to be dropped: stats is a GET, and the body logged below has to be
  // empty.
  const auto stats = handleFleet("stats", json{{"ignored", true}}, session_);
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->at("results").at(0).at("idleSecs"), 30);
  const json received = service_->requests("/api/fleet/stats").back();
  EXPECT_EQ(received["method"], "GET");
  EXPECT_EQ(received["body"], "");

  // "watches" and "watch" share the path and differ in the method.
  ASSERT_TRUE(
      handleFleet("watch", json{{"deviceId", testing_support::kAliceOnline}, {"kind", "idle"}}, session_));
  // The watch set just before comes back in the list, so the POST and the GET on the shared path
  // were told apart.
  const auto watches = handleFleet("watches", json::object(), session_);
  ASSERT_TRUE(watches) << watches.error();
  EXPECT_EQ(watches->at("watches").at(0).at("kind"), "idle");

  const auto disconnect =
      handleFleet("disconnect", json{{"deviceId", testing_support::kAliceOnline}}, session_);
  ASSERT_TRUE(disconnect) << disconnect.error();
  // The service's own answer, compared whole; the injected answers below then vary its shape.
  EXPECT_EQ(*disconnect, (json{{"count", 2}}));

  service_->setFault({{"path", "/api/disconnect"}, {"status", 200}, {"body", R"({"ok":true,"count":3})"}});
  // An "ok" member from the service is passed on and not stripped, and members added by the
  // service would reach the page the same way.
  EXPECT_EQ(handleFleet("disconnect", json::object(), session_), (json{{"count", 3}, {"ok", true}}));
  service_->setFault({{"path", "/api/disconnect"}, {"status", 200}, {"body", "[1,2]"}});
  // The answer need not be an object: a JSON array comes through as it is.
  EXPECT_EQ(handleFleet("disconnect", json::object(), session_), json::array({1, 2}));

  // A service answer that carries its own error text is still the answer; the page reads it.
  const auto peek = handleFleet("peek", json{{"deviceIds", {testing_support::kAliceOffline}}}, session_);
  ASSERT_TRUE(peek) << peek.error();
  EXPECT_EQ(peek->at("results").at(0).at("error"), "offline");
}

// Every fleet operation runs under the deadline; the bridge passes 45 seconds, shortened here.
TEST_F(ServiceClient, TheFleetDeadlineEndsASlowAnswer) {
  const std::pair<const char*, const char*> ops[] = {
      {"wake", "/api/wake"},         {"rename", "/api/rename"},
      {"stats", "/api/fleet/stats"}, {"search", "/api/fleet/search"},
      {"peek", "/api/fleet/peek"},   {"throw", "/api/fleet/throw"},
      {"send", "/api/fleet/send"},   {"watches", "/api/watches"},
      {"watch", "/api/watches"},     {"disconnect", "/api/disconnect"},
  };
  // Room for the connection and its TLS handshake under a sanitizer on a busy machine, so that the
  // deadline ends the wait for the answer itself.
  constexpr auto kDeadline = std::chrono::seconds(1);
  // The answer would come well after the deadline, and it would be a success: a reply that is an error
  // and comes before it shows the deadline at work.
  constexpr int kAnswerAfterMs = 4000;
  for (const auto& [op, path] : ops) {
    SCOPED_TRACE(op);
    service_->setFault({{"path", path}, {"delayMs", kAnswerAfterMs}, {"status", 200}, {"body", "{}"}});
    const auto started = std::chrono::steady_clock::now();
    const auto reply = handleFleet(op, json::object(), session_, kDeadline);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kAnswerAfterMs));
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with("couldn't reach the server: ")) << reply.error();
    EXPECT_NE(reply.error().find("timed out"), std::string::npos) << reply.error();
    EXPECT_EQ(reply.error().find(token_), std::string::npos);
  }
}

// Redirects are followed within the service only: the token and a sign-in's password never go elsewhere.
// 127.0.0.1 is the same development service under another host name, trusted by the same certificate, so
// a followed redirect there would be seen arriving.
TEST_F(ServiceClient, RedirectsAreFollowedWithinTheServiceOnly) {
  constexpr const char* kElsewhere = "https://127.0.0.1:47443/api/machines";
  // One message for both kinds of refusal, another host and plain http, so the table compares it
  // in full.
  const std::string kNotFollowed = "the service redirected the request to another site; it was not followed";
  struct RedirectCase {
    const char* name;
    const char* method;
    const char* path;
    int status;
    const char* location;
    // How many requests the redirect answers before the path behaves normally again.
    int count;
    std::string error;        // empty: the call succeeds
    const char* arrivesAsAt;  // the method /api/machines then sees, or nullptr for no request
  };
  // A 303 turns the POST into a GET without a body, while a 308 keeps method and body, so
  // following the sign-in's 308 would send the password to the other host. Plain http is refused
  // even with the same host and port. In the last row ten redirects are followed, which makes 1 +
  // 10 = 11 requests, and the eleventh redirect ends the call; that is why its count is 11.
  const RedirectCase cases[] = {
      {"within the service", "GET", "/api/fleet/stats", 307, "/api/machines", 1, "", "GET"},
      {"a POST told to see other", "POST", "/api/power", 303, "/api/machines", 1, "", "GET"},
      {"to another host", "GET", "/api/fleet/stats", 307, kElsewhere, 1, kNotFollowed, nullptr},
      {"a sign-in to another host", "POST", "/api/login", 308, kElsewhere, 1, kNotFollowed, nullptr},
      {"to plain http", "GET", "/api/fleet/stats", 302, "http://localhost:47443/api/machines", 1,
       kNotFollowed, nullptr},
      {"round and round", "GET", "/api/machines", 307, "/api/machines", 11,
       "the service redirected the request more than 10 times", "GET"},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the log so that the sizes below count this row's requests only.
    service_->clearRequests();
    service_->setFault(
        {{"path", c.path}, {"status", c.status}, {"location", c.location}, {"count", c.count}});
    const bool signIn = std::string(c.path) == "/api/login";
    // The same body is passed for each row, also for the GETs, so a body that wrongly travels
    // along with a redirect would show in the log.
    const ServiceOutcome outcome =
        serviceRequest(c.method, c.path, signIn ? "" : token_,
                       json{{"email", "alice@example.org"}, {"password", "not to be sent elsewhere"}});
    EXPECT_EQ(outcome.description, c.error);
    EXPECT_EQ(outcome.succeeded(), c.error.empty());
    // The path that redirects sees one request, except in the last row, where it is also the
    // target and sees all 11.
    EXPECT_EQ(service_->requests(c.path).size(), std::string(c.path) == "/api/machines" ? 11U : 1U);
    const json arrived = service_->requests("/api/machines");
    // The rows without exactly one arrival end here: a refused redirect must leave no request at
    // /api/machines, and the loop leaves 11. The checks after this are for a single followed
    // redirect.
    if (c.arrivesAsAt == nullptr || std::string(c.path) == "/api/machines") {
      EXPECT_EQ(arrived.size(), c.arrivesAsAt == nullptr ? 0U : 11U);
      continue;
    }
    ASSERT_EQ(arrived.size(), 1U);
    EXPECT_EQ(arrived[0]["method"], c.arrivesAsAt);
    EXPECT_EQ(arrived[0]["body"], "");
    // Within the service the token goes along with the redirect; without it the target would
    // answer 401.
    EXPECT_EQ(arrived[0]["headers"]["authorization"], "Bearer " + token_);
    // The caller gets the target's answer, here the machine list, and not that of the path it
    // asked for.
    EXPECT_TRUE(readJsonBody(outcome.response)->contains("machines"));
  }

  // A call that follows nothing gets the redirect itself.
  service_->setFault({{"path", "/api/fleet/stats"}, {"status", 307}, {"location", "/api/machines"}});
  ServiceCall call;
  call.url = serviceUrl("/api/fleet/stats");
  call.token = token_;
  call.followRedirects = false;
  const ServiceOutcome stopped = performServiceCall(call);
  // With following off, a 307 counts as a success, so such a caller has to look at the status
  // itself before it uses the body.
  EXPECT_EQ(stopped.kind, ServiceOutcome::Kind::Success);
  EXPECT_EQ(stopped.response.status, 307);
}

TEST_F(ServiceClient, AStreamedBodyGoesToTheSinkOnly) {
  std::string streamed;
  ServiceCall call;
  call.url = serviceUrl("/api/machines");
  call.token = token_;
  // The body may arrive in several pieces, so they are appended and parsed only after the call has
  // ended. Returning true asks for more.
  call.bodySink = [&streamed](std::string_view piece) {
    streamed += piece;
    return true;
  };
  const ServiceOutcome outcome = performServiceCall(call);
  ASSERT_TRUE(outcome.succeeded()) << outcome.description;
  // With a sink set, a successful answer leaves response.body empty; code that reads the body
  // there would find nothing.
  EXPECT_EQ(outcome.response.body, "");
  EXPECT_EQ(json::parse(streamed)["machines"].size(), 2u);

  // A sink that refuses more ends the transfer as a transport failure.
  call.bodySink = [](std::string_view) { return false; };
  // The status was fine, but a transfer cut off by the sink must not look complete, so it does not
  // count as a success.
  EXPECT_EQ(performServiceCall(call).kind, ServiceOutcome::Kind::TransportFailure);

  // A failed response's body is kept for its error text, not streamed.
  streamed.clear();
  // The refusing sink is replaced by one that collects, so that an empty string below means the
  // sink was given nothing.
  call.bodySink = [&streamed](std::string_view piece) {
    streamed += piece;
    return true;
  };
  call.token = "not-a-token";
  const ServiceOutcome refused = performServiceCall(call);
  EXPECT_EQ(refused.response.status, 401);
  EXPECT_EQ(streamed, "");
  // The error text is read from the response, where a caller finds it for calls without a sink
  // too. A sink that writes a file therefore never receives an error page as its content.
  EXPECT_EQ(json::parse(refused.response.body)["error"], "sign in again");
}

}  // namespace
}  // namespace hx
