// The development service's own contract: the agent endpoints, presence, and its refusals. It runs on a
// free port, so these tests need no lock.
#include "dev_service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "run_program.h"

namespace hx {
namespace {

using nlohmann::json;
using testing_support::DevService;

// Fixture tests drive a freshly started service over verified TLS and check the status codes and
// JSON that come back. The post and get helpers fold each outcome into a status and body pair,
// where status 0 means that no HTTP answer arrived, and machine builds on get to find one record.
// Most tests first sign in through the service object for a bearer token, then change state over
// HTTP or through controls such as setOnline and setFault. The DevServiceProgram tests at the end
// run the service binary itself and check its exit status and output.
class DevServiceApi : public ::testing::Test {
 protected:
  DevServiceApi() : service_(0), client_("localhost", service_.port()) {
    // The client connects by the name localhost and checks the certificate against the service's
    // own CA file, so a certificate for another name or from another issuer would fail every
    // request with status 0.
    client_.set_ca_cert_path(DevService::caFile().c_str());
    client_.enable_server_certificate_verification(true);
  }

  // An empty token sends no Authorization header at all, which is what the agent endpoints and
  // login are called with here.
  std::pair<int, json> post(const std::string& path, const json& body, const std::string& token = "") {
    httplib::Headers headers;
    if (!token.empty())
      headers.emplace("Authorization", "Bearer " + token);
    auto result = client_.Post(path, headers, body.dump(), "application/json");
    if (!result)
      return {0, nullptr};
    // With exceptions off, a body that is not JSON becomes a discarded value instead of a throw,
    // so a test can still compare the status.
    return {result->status, json::parse(result->body, nullptr, false)};
  }
  // Unlike post, this sends the header even for an empty token, as "Bearer " with nothing after
  // it.
  std::pair<int, json> get(const std::string& path, const std::string& token) {
    auto result = client_.Get(path, httplib::Headers{{"Authorization", "Bearer " + token}});
    if (!result)
      return {0, nullptr};
    return {result->status, json::parse(result->body, nullptr, false)};
  }
  // Null means that no record matched. An unanswered request gives the same result, because
  // indexing a null json value yields null and looping over that runs zero times.
  json machine(const std::string& token, const std::string& deviceId) {
    const json list = get("/api/machines", token).second["machines"];
    for (const json& record : list)
      if (record["deviceId"] == deviceId)
        return record;
    return nullptr;
  }

  // Must stay above client_: members are initialised in declaration order, and the client's
  // initialiser asks service_ for its port.
  DevService service_;
  httplib::SSLClient client_;
};

TEST_F(DevServiceApi, AnEnrolledMachineIsOnlineWhileItReportsAndRemovedOnceRemoved) {
  using testing_support::kAliceEmail;
  using testing_support::kAlicePassword;
  const json enrol{{"email", kAliceEmail}, {"password", kAlicePassword}, {"name", "Laptop"}};
  const auto [status, enrolled] = post("/api/agent/enroll", enrol);
  ASSERT_EQ(status, 200) << enrolled;
  const std::string deviceId = enrolled["deviceId"];
  EXPECT_EQ(enrolled["name"], "Laptop");

  // Enrolling again under the same name re-uses the machine.
  EXPECT_EQ(post("/api/agent/enroll", enrol).second["deviceId"], deviceId);

  const std::string token = service_.signIn(kAliceEmail, kAlicePassword);
  // Enrolling does not count as presence: the machine is listed, but stays offline until its first
  // report two lines below.
  ASSERT_EQ(machine(token, deviceId)["online"], false);
  EXPECT_EQ(post("/api/agent/report", {{"deviceId", deviceId}}), (std::pair<int, json>{200, {{"ok", true}}}));
  EXPECT_EQ(machine(token, deviceId)["online"], true);

  EXPECT_EQ(post("/api/remove", {{"deviceId", deviceId}}, token).first, 200);
  EXPECT_TRUE(machine(token, deviceId).is_null());
  // A removed machine's agent gets 410 with its own error text, which sets removal apart from a
  // credential failure (401).
  EXPECT_EQ(post("/api/agent/report", {{"deviceId", deviceId}}),
            (std::pair<int, json>{410, {{"error", "removed"}}}));
}

TEST_F(DevServiceApi, RefusesWrongCredentialsStrangersAndOfflinePower) {
  using testing_support::kAliceEmail;
  const json badEnrol{{"email", kAliceEmail}, {"password", "wrong"}, {"name", "X"}};
  EXPECT_EQ(post("/api/agent/enroll", badEnrol),
            (std::pair<int, json>{401, {{"error", "wrong email or password"}}}));
  EXPECT_EQ(post("/api/login", {{"email", kAliceEmail}, {"password", "wrong"}}).first, 401);
  // An unknown address gets the same 401 as a wrong password, so the status does not tell the two
  // apart.
  EXPECT_EQ(post("/api/login", {{"email", "nobody@example.test"}, {"password", "x"}}).first, 401);

  const std::string token = service_.signIn(kAliceEmail, testing_support::kAlicePassword);
  EXPECT_EQ(get("/api/machines", "").first, 401);
  EXPECT_EQ(get("/api/machines", "forged").first, 401);
  // The token is valid here, so the refusal is about ownership: 403, not 401.
  EXPECT_EQ(post("/api/rename", {{"deviceId", testing_support::kBobMachine}, {"name", "Mine"}}, token).first,
            403);
  EXPECT_EQ(post("/api/fleet/throw", {{"to", testing_support::kBobMachine}, {"url", "https://x.test"}}, token)
                .first,
            403);
  // Alice owns this machine, so ownership passes and the refusal comes from its state: 409 for a
  // machine that is offline.
  EXPECT_EQ(
      post("/api/power", {{"deviceId", testing_support::kAliceOffline}, {"action", "lock"}}, token).first,
      409);
  EXPECT_EQ(
      post("/api/power", {{"deviceId", testing_support::kAliceOnline}, {"action", "lock"}}, token).first,
      200);

  // The request that has just returned 200 is repeated unchanged after this, so presence alone
  // accounts for the 409.
  service_.setOnline(testing_support::kAliceOnline, false);
  EXPECT_EQ(
      post("/api/power", {{"deviceId", testing_support::kAliceOnline}, {"action", "lock"}}, token).first,
      409);
}

TEST_F(DevServiceApi, PeekAnswersWithARealJpegPerMachine) {
  const std::string token = service_.signIn(testing_support::kAliceEmail, testing_support::kAlicePassword);
  const auto [status, body] =
      post("/api/fleet/peek", {{"deviceIds", {testing_support::kAliceOnline, testing_support::kBobMachine}}},
           token);
  ASSERT_EQ(status, 200);
  const std::string jpg = body["results"][0]["jpg"];
  // Base64 of a JPEG starts with the SOI marker and JFIF header, FF D8 FF.
  EXPECT_TRUE(jpg.starts_with("/9j/")) << jpg.substr(0, 16);
  EXPECT_GT(jpg.size(), 200u);
  // Results keep the order of the requested ids. Another person's machine does not fail the whole
  // call: the status stays 200 and only its entry carries an error.
  EXPECT_EQ(body["results"][1]["error"], "not one of your machines");
}

TEST_F(DevServiceApi, FaultsApplyToTheNextRequestsOnTheirPathOnly) {
  const std::string token = service_.signIn(testing_support::kAliceEmail, testing_support::kAlicePassword);
  service_.setFault({{"path", "/api/machines"}, {"status", 503}, {"body", "{}"}, {"count", 2}});
  // A request on another path neither meets the fault nor uses up its count; both 503 answers are
  // still to come.
  EXPECT_EQ(get("/api/fleet/stats", token).first, 200);
  EXPECT_EQ(get("/api/machines", token).first, 503);
  EXPECT_EQ(get("/api/machines", token).first, 503);
  EXPECT_EQ(get("/api/machines", token).first, 200);

  // Without a count the fault covers a single request. A dropped connection shows up as status 0.
  service_.setFault({{"path", "/api/machines"}, {"drop", true}});
  EXPECT_EQ(get("/api/machines", token).first, 0);
  EXPECT_EQ(get("/api/machines", token).first, 200);
  // Three requests around the first fault and two around the second make 5. Faulted and dropped
  // requests are logged too, and the stats request is filtered out by path.
  EXPECT_EQ(service_.requests("/api/machines").size(), 5u);
}

// The faults that show a client waiting too long or reading too much: what each sends, and that a client
// that gives up frees the server for the next request.
TEST_F(DevServiceApi, ShapedAnswersSendWhatTheySayAndWaitOnlyWhileTheClientDoes) {
  const std::string token = service_.signIn(testing_support::kAliceEmail, testing_support::kAlicePassword);
  // Expected lengths follow from the fault: "{}" padded to 1000 is 2 characters and 998 spaces.
  // Depth 3 turns @NESTED@ into [[[]]], so the body is 5 + 6 + 1 = 12 characters; without a body,
  // depth 2 gives just the 4 brackets.
  const struct {
    const char* name;
    json fault;
    std::string body;
    const char* contentLength;  // nullptr: chunked, without one
  } sent[] = {
      {"chunked", {{"body", R"({"a":1})"}, {"noLength", true}}, R"({"a":1})", nullptr},
      {"padded", {{"body", "{}"}, {"padTo", 1000}}, "{}" + std::string(998, ' '), "1000"},
      {"nested", {{"body", R"({"x":@NESTED@})"}, {"nestDepth", 3}}, R"({"x":[[[]]]})", "12"},
      {"nested alone", {{"nestDepth", 2}}, "[[]]", "4"},
      {"trickled",
       {{"body", "{}"}, {"padTo", 1500}, {"bytesPerSecond", 3000}},
       "{}" + std::string(1498, ' '),
       "1500"},
  };
  for (const auto& [name, fault, body, contentLength] : sent) {
    SCOPED_TRACE(name);
    json withPath = fault;
    withPath["path"] = "/api/machines";
    service_.setFault(withPath);
    // Calls the client directly because get would parse the body and lose the headers, and both
    // are compared exactly here.
    const auto result = client_.Get("/api/machines", httplib::Headers{{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, body);
    if (contentLength)
      EXPECT_EQ(result->get_header_value("Content-Length"), contentLength);
    else
      EXPECT_FALSE(result->has_header("Content-Length"));
  }

  // From here on a read gives up after 300 ms, so each held answer costs the test little time.
  client_.set_read_timeout(0, 300'000);
  client_.set_connection_timeout(1, 0);
  // The first fault sends no answer, the second stops 10 bytes into a 100-byte body; the client
  // must treat both as failures.
  for (const json& fault : {json{{"hang", true}}, json{{"body", "{}"}, {"padTo", 100}, {"stallAfter", 10}}}) {
    SCOPED_TRACE(fault.dump());
    json withPath = fault;
    withPath["path"] = "/api/machines";
    service_.setFault(withPath);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client_.Get("/api/machines", httplib::Headers{{"Authorization", "Bearer " + token}}))
        << "no whole answer";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  // Eight held requests would use up the server's threads, had they not ended with their clients.
  service_.setFault({{"path", "/api/fleet/stats"}, {"hang", true}, {"count", 8}});
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(get("/api/fleet/stats", token).first, 0);
  EXPECT_EQ(get("/api/machines", token).first, 200);
}

TEST_F(DevServiceApi, TheRequestLogKeepsNoPassword) {
  using testing_support::kAliceEmail;
  using testing_support::kAlicePassword;
  post("/api/login", {{"email", kAliceEmail}, {"password", kAlicePassword}});
  post("/api/agent/enroll", {{"email", kAliceEmail}, {"password", kAlicePassword}, {"name", "Laptop"}});
  const json logged = service_.requests();
  ASSERT_EQ(logged.size(), 2u);
  for (const json& entry : logged) {
    // The log stores each body as text, so it has to be parsed again before its fields can be
    // compared.
    const json body = json::parse(entry["body"].get<std::string>());
    EXPECT_EQ(body["email"], kAliceEmail) << "the rest of the body stays readable";
    EXPECT_EQ(body["password"], "(redacted)");
  }
  // Searching the whole dump also catches a password that ended up in a field other than the body.
  EXPECT_EQ(logged.dump().find(kAlicePassword), std::string::npos);
}

TEST(DevServiceProgram, RefusesAPortAnotherServiceHolds) {
  DevService first(0);
  // Should the second one bind beside the first, it serves until timeout ends it with 124.
  const auto second = testing_support::runProgram(
      "/usr/bin/timeout",
      {"5", HX_DEV_SERVICE_BIN, "--listen", "127.0.0.1:" + std::to_string(first.port()), "--cert",
       std::filesystem::path(DevService::caFile()).replace_filename("server.pem"), "--key",
       std::filesystem::path(DevService::caFile()).replace_filename("server.key"), "--seed",
       DevService::defaultSeedFile()},
      "");
  EXPECT_EQ(second.exitStatus, 1) << second.err;
  // The message ties exit status 1 to the port, since a startup failure of another kind could end
  // with the same status.
  EXPECT_NE(second.err.find("can't listen"), std::string::npos) << second.err;
}

TEST(DevServiceProgram, DocumentsItsOptionsAndListensOnLoopbackOnly) {
  const auto help = testing_support::runProgram(HX_DEV_SERVICE_BIN, {"--help"}, "");
  EXPECT_EQ(help.exitStatus, 0);
  for (const char* option : {"--listen", "--control", "--cert", "--key", "--seed", "--hash-password"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;

  // The names "c" and "k" merely fill the required options. The error has to name the loopback
  // address, so the listen address must be judged before those files matter.
  const auto open = testing_support::runProgram(
      HX_DEV_SERVICE_BIN,
      {"--listen", "0.0.0.0:0", "--cert", "c", "--key", "k", "--seed", DevService::defaultSeedFile()}, "");
  EXPECT_EQ(open.exitStatus, 2);
  EXPECT_NE(open.err.find("127.0.0.1"), std::string::npos) << open.err;
}

}  // namespace
}  // namespace hx
