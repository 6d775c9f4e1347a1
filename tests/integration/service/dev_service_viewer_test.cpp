// The development service's viewer side: the ticket the program asks for before it opens a viewer window,
// the viewer page's check of that ticket, and the pages around it. It runs on a free port, so these tests
// need no lock.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dev_service.h"

namespace hx {
namespace {

using nlohmann::json;
using testing_support::DevService;

// What post() and get() hand back: the reply copied out of the httplib result, with the body both
// parsed and as raw text, so a test can check members or search the page source.
struct Answer {
  int status = 0;  // 0: no answer at all
  json body;       // discarded when the body is not JSON
  std::string text;
  std::string contentType;
};

// Wall-clock time with its fraction kept, because it is compared with refreshExpiresAt, which
// counts from the same epoch. A steady clock has no fixed relation to that epoch and could not be
// used here.
double secondsSinceEpoch() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class DevServiceViewer : public ::testing::Test {
 protected:
  // Port 0 has the service pick a free port, and the client then asks it which one that is. This
  // needs service_ to be constructed before client_.
  DevServiceViewer() : service_(0), client_("localhost", service_.port()) {
    // The client checks the service's certificate against the development CA. Without this path
    // the check would fail and each request would end with status 0.
    client_.set_ca_cert_path(DevService::caFile().c_str());
    client_.enable_server_certificate_verification(true);
    aliceToken_ = service_.signIn(testing_support::kAliceEmail, testing_support::kAlicePassword);
  }

  Answer post(const std::string& path, const json& body, const std::string& bearer = "") {
    httplib::Headers headers;
    // An empty bearer sends no Authorization header at all, rather than an empty one. The "no
    // token" case depends on that difference.
    if (!bearer.empty())
      headers.emplace("Authorization", "Bearer " + bearer);
    return answerOf(client_.Post(path, headers, body.dump(), "application/json"));
  }
  Answer get(const std::string& path) { return answerOf(client_.Get(path)); }

  // Opens a Quick Support invitation the way the stand-in agent does: {"agentSecret", "code", ...}.
  json openInvite() {
    // No bearer is passed: an invitation is opened without an account. The agentSecret in the
    // answer is what later revokes or rotates it.
    const Answer opened = post("/api/mayday/invite", {{"access", "view"}});
    EXPECT_EQ(opened.status, 200) << opened.text;
    return opened.body;
  }

  json viewerTicket(const std::string& target) {
    const Answer issued = post("/api/viewer-ticket", {{"deviceId", target}}, aliceToken_);
    EXPECT_EQ(issued.status, 200) << issued.text;
    return issued.body;
  }

  // Declared before client_ on purpose: members are built in this order and destroyed in reverse,
  // so the port is known when the client is made and the service outlives the client.
  DevService service_;
  httplib::SSLClient client_;
  std::string aliceToken_;

 private:
  static Answer answerOf(const httplib::Result& result) {
    // A request that got no reply becomes a default Answer, so a dropped connection shows up as
    // status 0 and a test can check it like any other status.
    if (!result)
      return {};
    // The false turns exceptions off in the parser. An HTML page therefore gives a discarded value
    // instead of throwing, and the status, text and content type can still be checked.
    return {result->status, json::parse(result->body, nullptr, false), result->body,
            result->get_header_value("Content-Type")};
  }
};

TEST_F(DevServiceViewer, IssuesTicketsForTheAccountsMachinesAndLiveCodesOnly) {
  ASSERT_FALSE(aliceToken_.empty());
  const std::string liveCode = openInvite()["code"];
  const json revoked = openInvite();
  ASSERT_EQ(post("/api/mayday/revoke", json::object(), revoked["agentSecret"]).status, 200);
  // The answer to rotate is checked for its status only, so replaced keeps the code from before
  // the rotation. That old code is what the case below expects to be refused with 404.
  const json replaced = openInvite();
  ASSERT_EQ(post("/api/mayday/rotate", json::object(), replaced["agentSecret"]).status, 200);

  struct Case {
    const char* what;
    std::string bearer;
    json body;
    int status;
  };
  const std::vector<Case> cases = {
      {"an online machine of the account", aliceToken_, {{"deviceId", testing_support::kAliceOnline}}, 200},
      {"an offline machine of the account", aliceToken_, {{"deviceId", testing_support::kAliceOffline}}, 200},
      {"the code of a live invitation", aliceToken_, {{"deviceId", liveCode}}, 200},
      {"a machine of another account", aliceToken_, {{"deviceId", testing_support::kBobMachine}}, 404},
      {"the code of a revoked invitation", aliceToken_, {{"deviceId", revoked["code"]}}, 404},
      {"the code of a replaced invitation", aliceToken_, {{"deviceId", replaced["code"]}}, 404},
      {"no token", "", {{"deviceId", testing_support::kAliceOnline}}, 401},
      {"a token the service never issued", "forged", {{"deviceId", testing_support::kAliceOnline}}, 401},
      {"a body without deviceId", aliceToken_, json::object(), 400},
      {"a deviceId that is not text", aliceToken_, {{"deviceId", 42}}, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = post("/api/viewer-ticket", c.body, c.bearer);
    ASSERT_EQ(answer.status, c.status) << answer.text;
    if (c.status != 200) {
      // A refusal has to carry a non-empty error text as well as its status, whichever of 400, 401
      // or 404 it is.
      ASSERT_TRUE(answer.body.contains("error")) << answer.text;
      EXPECT_TRUE(answer.body["error"].is_string() && !answer.body["error"].get<std::string>().empty());
      continue;
    }
    const json& grant = answer.body;
    for (const char* member : {"ticket", "refreshId", "refreshToken"}) {
      ASSERT_TRUE(grant.contains(member) && grant[member].is_string()) << member << ": " << answer.text;
      EXPECT_FALSE(grant[member].get<std::string>().empty()) << member;
    }
    // value() with a null default turns a missing deviceId into a plain mismatch, where operator[]
    // on a const object requires the key to exist. A ticket for an invitation code echoes that
    // code here.
    EXPECT_EQ(grant.value("deviceId", json()), c.body["deviceId"]);
    ASSERT_TRUE(grant.contains("refreshExpiresAt")) << answer.text;
    // The type matters as well as the amount: a whole number written without a fraction, such as
    // 1700000000, parses as an integer and fails, while 1700000000.25 passes.
    EXPECT_TRUE(grant["refreshExpiresAt"].is_number_float()) << answer.text;
    // The refresh token lasts about an hour. The 60 seconds either way absorb the time between
    // issuing and checking: at second 1000, anything from 4540 to 4660 is accepted.
    EXPECT_NEAR(grant["refreshExpiresAt"].get<double>(), secondsSinceEpoch() + 3600, 60);
    EXPECT_NE(grant["ticket"], grant["refreshToken"]);
  }
}

TEST_F(DevServiceViewer, AcceptsATicketForItsOwnTargetOnlyAndLogsNoSecret) {
  const std::string code = openInvite()["code"];
  const json desk = viewerTicket(testing_support::kAliceOnline);
  const json deskAgain = viewerTicket(testing_support::kAliceOnline);
  const json support = viewerTicket(code);
  // viewerTicket() only records a failure and still returns the body, so the test stops here if
  // one is not an object, before the members are read.
  ASSERT_TRUE(desk.is_object() && deskAgain.is_object() && support.is_object());
  EXPECT_NE(desk["ticket"], deskAgain["ticket"]);
  EXPECT_NE(desk["refreshToken"], deskAgain["refreshToken"]);

  struct Case {
    const char* what;
    // Held as json because it is copied straight from a grant into the request body.
    json ticket;
    std::string target;
    bool valid;
  };
  // A ticket is tied to the target it was issued for, in both directions between machines and
  // codes. Issuing a second ticket for a machine leaves the first one valid, and a refresh token
  // does not pass as a ticket even for its own machine.
  const std::vector<Case> cases = {
      {"a machine's ticket", desk["ticket"], testing_support::kAliceOnline, true},
      {"a second ticket for the same machine", deskAgain["ticket"], testing_support::kAliceOnline, true},
      {"a code's ticket", support["ticket"], code, true},
      {"a machine's ticket for another machine", desk["ticket"], testing_support::kAliceOffline, false},
      {"a machine's ticket for a code", desk["ticket"], code, false},
      {"a code's ticket for a machine", support["ticket"], testing_support::kAliceOnline, false},
      {"the refresh token in the ticket's place", desk["refreshToken"], testing_support::kAliceOnline, false},
      {"an empty ticket", "", testing_support::kAliceOnline, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The check is made without a bearer token; the ticket and the target are all that is sent.
    const Answer answer = post("/api/viewer-session", {{"ticket", c.ticket}, {"target", c.target}});
    // A rejected ticket is still answered with 200. The verdict is in the body, so a caller that
    // looked at the status alone would take each ticket here for valid.
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.body, (json{{"valid", c.valid}}));
  }

  const json checks = service_.requests("/api/viewer-session");
  // One logged request per case, in the order of the table, which is why entry 0 below must show
  // the target of the first case.
  ASSERT_EQ(checks.size(), cases.size());
  // The log keeps a request body as text, so it has to be parsed a second time.
  const json logged = json::parse(checks[0]["body"].get<std::string>());
  EXPECT_EQ(logged["target"], testing_support::kAliceOnline) << "the rest of the body stays readable";
  EXPECT_EQ(logged["ticket"], "(redacted)");
  // The search covers the log of all requests, not just the session checks. It looks for six
  // secrets, two from each of three grants, including the refresh token that was sent in the
  // ticket's place.
  const std::string wholeLog = service_.requests().dump();
  for (const json& grant : {desk, deskAgain, support})
    for (const char* secret : {"ticket", "refreshToken"})
      EXPECT_EQ(wholeLog.find(grant[secret].get<std::string>()), std::string::npos) << secret;
}

TEST_F(DevServiceViewer, TheTicketEndpointTakesInjectedFaults) {
  const json body{{"deviceId", testing_support::kAliceOnline}};
  // The request itself is a good one, so the 502 and the HTML body can only come from the fault.
  service_.setFault({{"path", "/api/viewer-ticket"}, {"status", 502}, {"notJson", true}});
  const Answer html = post("/api/viewer-ticket", body, aliceToken_);
  EXPECT_EQ(html.status, 502);
  EXPECT_TRUE(html.contentType.starts_with("text/html")) << html.contentType;

  // A dropped connection gives no reply, hence status 0. The fault is used up by that one request,
  // so the same call succeeds right after it.
  service_.setFault({{"path", "/api/viewer-ticket"}, {"drop", true}});
  EXPECT_EQ(post("/api/viewer-ticket", body, aliceToken_).status, 0);
  EXPECT_EQ(post("/api/viewer-ticket", body, aliceToken_).status, 200);
}

TEST_F(DevServiceViewer, ServesThePagesWithTheTargetAsText) {
  struct Case {
    std::string path;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The target is percent-decoded first and HTML-escaped afterwards: a%26b%23c becomes a&b#c and
  // is written as a&amp;b#c. The absent texts show that the decoded form appears nowhere else on
  // the page unescaped, so a target cannot add an element.
  const std::vector<Case> cases = {
      {"/viewer.html?target=a%26b%23c",
       {R"(<span id="viewerTarget">a&amp;b#c</span>)", R"(<a id="endSession" href="/app/portal.html">)"},
       {"a&b#c"}},
      {"/viewer.html?target=%3Cimg%20src%3Dx%20onerror%3D%22go()%22%3E",
       {R"(<span id="viewerTarget">&lt;img src=x onerror=&quot;go()&quot;&gt;</span>)"},
       {"<img"}},
      {"/app/portal.html", {"Halvex portal — the session has ended."}, {}},
      {"/connect", {R"(id="joinLink")", R"(id="openCamera")"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer page = get(c.path);
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.contentType.starts_with("text/html")) << page.contentType;
    // The search runs on the page source as sent, so entities such as &lt; are compared literally
    // and not as a browser would show them.
    for (const std::string& text : c.present)
      EXPECT_NE(page.text.find(text), std::string::npos) << text;
    for (const std::string& text : c.absent)
      EXPECT_EQ(page.text.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace hx
