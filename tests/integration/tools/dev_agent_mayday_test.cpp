// The hx-agent stand-in's mode mayday on its own, run with pipes as the program runs it: the demo round trip
// with the development service, a helper acting through the helper page's endpoints, and the scenario steps
// through which tests of the program script it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "build_settings.h"
#include "dev_service.h"
#include "platform/child_process.h"
#include "scratch_home.h"

namespace hx {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Environment = std::vector<std::pair<std::string, std::string>>;

// The agent is looked for in the directory of the running test executable, so the two have to be
// built into the same place. If the executable's own path can't be found, the result is the bare
// relative name hx-agent.
std::string agentPath() {
  return (fs::path(platform::ownExecutablePath().value_or("")).parent_path() / "hx-agent").string();
}

// Wall clock in milliseconds since the epoch, the unit that expiresAt and ${NOW} are compared in.
// Time limits use the steady clock instead, which an adjustment of the wall clock doesn't move.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Shared by the demo and the scenario runs, so both start the agent with the same pipes. The
// environment is taken by value because two entries are added to the caller's own.
platform::ProcessLaunch maydayLaunch(std::vector<std::string> arguments, Environment environment) {
  // An agent left behind by a failing test ends with the test.
  environment.emplace_back("HX_PARENT_PID", std::to_string(getpid()));
  environment.emplace_back("HX_DEV_AGENT_EXIT_WITH_PARENT", "1");
  platform::ProcessLaunch launch;
  launch.program = agentPath();
  launch.arguments = std::move(arguments);
  launch.environmentAdditions = std::move(environment);
  // Commands go in through standard input and event lines come back through standard output.
  // Standard error isn't piped here; the scenario fixture turns that on for itself.
  launch.pipeInput = true;
  launch.pipeOutput = true;
  return launch;
}

// The order counts: the agent refuses --access before --url with exit code 2, as the last test of
// this file checks.
std::vector<std::string> maydayArguments(const std::string& access) {
  return {"mayday", "--url", std::string(settings::kRelayUrl), "--access", access};
}

// The support process of a demo run, driven line by line as the program drives it.
class MaydayAgent {
 public:
  MaydayAgent(const std::string& access, const testing_support::DevService& service) {
    auto started = platform::startProcess(
        maydayLaunch(maydayArguments(access),
                     {{"HX_DEV_AGENT_SCENARIO", ""}, {"HX_DEV_SERVICE_ORIGIN", service.origin()}}));
    // A constructor can't use ASSERT, which returns from its function, so a failed start is thrown
    // and googletest reports it as the test's failure. After a throw the destructor doesn't run,
    // which is why it may use child_ without checking that it holds a process.
    if (!started)
      throw std::runtime_error("can't start hx-agent: " + started.error());
    child_.emplace(std::move(*started));
  }
  // A test that fails at an ASSERT returns early with its agent still running. Killing and then
  // waiting keeps that process from lingering into the following tests.
  ~MaydayAgent() {
    if (!child_->hasEnded()) {
      child_->kill();
      (void)child_->wait();
    }
  }

  // The next event line without its line feed; nothing when the output ends or stays silent too long.
  std::optional<std::string> readLine(std::chrono::milliseconds limit = 15s) {
    // The deadline is fixed once, so a line that arrives in several pieces has to be complete
    // within one limit rather than getting a new limit for each piece.
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // The buffer is searched before polling because one read may bring several lines. If an
      // ENDED line and the INVITE after it arrive together, the second call has to find its line
      // here; the pipe may have nothing more to report.
      if (const auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        // The line feed goes too: with "ab\ncd" buffered, the call returns "ab" and leaves "cd" as
        // the start of the next line.
        buffered_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd output{static_cast<int>(child_->output.native()), POLLIN, 0};
      // The remaining time is checked first because poll takes a negative timeout as no limit at
      // all. A timeout and a failed poll both end the call with nothing.
      if (left.count() <= 0 || poll(&output, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      std::array<char, 4096> buffer;
      const auto got = child_->output.read(buffer);
      // At the end of the output, text without a closing line feed stays in the buffer and isn't
      // returned. Silence gives the same empty answer, so tests that need the agent to have ended
      // also check exitCode().
      if (!got || *got == 0)
        return std::nullopt;
      buffered_.append(buffer.data(), *got);
    }
  }

  // ASSERT needs a function that returns void, and it leaves only this function: after a failed
  // write the calling test goes on, and its next expectations run too.
  void send(const std::string& line) {
    const auto written = child_->input.writeAll(line + "\n");
    ASSERT_TRUE(written.has_value()) << written.error();
  }

  // The agent sees the end of its standard input, while its output stays open for the lines it
  // still writes.
  void closeInput() { child_->input.close(); }

  // The exit code; -1 when the agent is still running after the limit.
  int exitCode(std::chrono::milliseconds limit = 15s) {
    // Polling for the end first keeps wait() from blocking past the limit on an agent that hangs.
    // A wait that fails also gives -1, which matches none of the codes the tests expect.
    if (!testing_support::eventually([this] { return child_->hasEnded(); }, limit))
      return -1;
    return child_->wait().value_or(-1);
  }

 private:
  // Filled in by the constructor once the start has succeeded; empty only until then.
  std::optional<platform::ChildProcess> child_;
  // Bytes already read from the pipe but not yet returned as a line. They have to survive between
  // calls of readLine, or the lines that came with an earlier one would be lost.
  std::string buffered_;
};

// The helper, calling the endpoints that the helper page calls.
class Helper {
 public:
  Helper(const testing_support::DevService& service, std::string token)
      : client_("localhost", service.port()), token_(std::move(token)) {
    // The certificate is checked against the development service's own CA file, so these calls go
    // through a real TLS verification and not around it.
    client_.set_ca_cert_path(testing_support::DevService::caFile().c_str());
    client_.enable_server_certificate_verification(true);
  }

  // The status and body of POST /api/mayday/helper/<name> with the join token.
  std::pair<int, json> call(const std::string& name, json body = json::object()) {
    // The body is a copy, so adding the token doesn't touch the caller's value. A call("ask",
    // {{"control", true}}) posts an object with the members control and token, because the JSON
    // library reads a list of name and value pairs as an object.
    body["token"] = token_;
    const auto result = client_.Post("/api/mayday/helper/" + name, body.dump(), "application/json");
    // Without an HTTP answer the status is 0, which equals none of the expected codes, so a failed
    // connection shows up as a failed expectation in the test.
    if (!result)
      return {0, json()};
    // A body that isn't JSON becomes a discarded value instead of an exception, so the status
    // still reaches the test.
    return {result->status, json::parse(result->body, nullptr, false)};
  }

  // Expects status 200, which the service also gives for retired and revoked invitations. For a
  // token it doesn't know, use call("state") and check the status there.
  json state() {
    auto [status, body] = call("state");
    EXPECT_EQ(status, 200) << body.dump();
    return body;
  }

 private:
  httplib::SSLClient client_;
  std::string token_;
};

// The payload of a line with that marker; a failure, and null, for any other line.
json payloadOf(const std::optional<std::string>& line, const std::string& marker) {
  // The space belongs to the prefix, so a longer marker that merely begins with this one doesn't
  // match, and neither does the marker without a payload.
  const std::string prefix = marker + " ";
  EXPECT_TRUE(line && line->starts_with(prefix))
      << "expected " << marker << ", got " << line.value_or("(nothing)");
  // EXPECT_TRUE records the failure but goes on, so the condition is tested again before the line
  // is used.
  if (!line || !line->starts_with(prefix))
    return json();
  return json::parse(line->substr(prefix.size()), nullptr, false);
}

// The JSON library keeps an object's members sorted by name, so the expected lists are written
// alphabetically. Comparing whole lists catches an added member as well as a missing one.
std::vector<std::string> memberNames(const json& object) {
  std::vector<std::string> names;
  // The is_object() test keeps key() from being called on an iterator of another type, which
  // throws; for such a value the list stays empty.
  for (auto member = object.begin(); object.is_object() && member != object.end(); ++member)
    names.push_back(member.key());
  return names;
}

// The pattern has to cover the whole string, so it needs no anchors. A value that isn't a string
// gives false rather than an exception.
bool matches(const json& value, const char* pattern) {
  return value.is_string() && std::regex_match(value.get<std::string>(), std::regex(pattern));
}
constexpr const char* kIdentifier = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
// The form of 32 bytes in base64url without padding: 43 characters carry 258 bits, two more than
// the 256 needed. Those two are zero, so the last character's value is a multiple of four, which
// leaves the 16 characters listed: A is 0, E is 4, and so on up to 8, which is 60.
constexpr const char* kNonce = "[A-Za-z0-9_-]{42}[AEIMQUYcgkosw048]";

// Checks an invitation's values and returns its join token.
std::string checkedInviteToken(const json& invite, const std::string& origin, const json& scopes) {
  // These are EXPECT checks because the function returns a value, so the steps below also have to
  // cope with an invitation that has already failed one.
  EXPECT_EQ(memberNames(invite), (std::vector<std::string>{"code", "expiresAt", "joinUrl", "scopes"}));
  // The code is a string, not a number, so one that starts with zero keeps its six digits.
  EXPECT_TRUE(matches(invite["code"], "[0-9]{6}")) << invite.dump();
  // The type is tested first: get() on a value that isn't a number would throw instead of failing
  // the expectation.
  EXPECT_TRUE(invite["expiresAt"].is_number_unsigned() && invite["expiresAt"].get<std::int64_t>() > nowMs());
  EXPECT_EQ(invite["scopes"], scopes);
  // The token stands behind the #, in the part of a link that a browser doesn't send with its
  // request. The helper's calls carry it in their JSON body instead.
  const std::string prefix = origin + "/connect/qr#v=1&t=";
  const std::string joinUrl = invite.value("joinUrl", "");
  EXPECT_TRUE(joinUrl.starts_with(prefix)) << joinUrl;
  // substr throws when it starts past the end. A joinUrl of 10 characters, shorter than the
  // prefix, is cut at 10 instead and gives an empty token, which then fails the check of its form.
  const std::string token = joinUrl.substr(std::min(prefix.size(), joinUrl.size()));
  EXPECT_TRUE(matches(token, kNonce)) << token;
  return token;
}

// The scopes expected here are those the invitation offers, not those the helper asked for: on a
// control invitation they are view and control even after an ask with control false.
void checkApproval(const json& approval, const std::string& stage, const json& scopes, const json& invite) {
  EXPECT_EQ(memberNames(approval), (std::vector<std::string>{"approvalNonce", "expiresAt", "helper",
                                                             "requestId", "scopes", "stage"}));
  EXPECT_TRUE(matches(approval["requestId"], kIdentifier)) << approval.dump();
  EXPECT_TRUE(matches(approval["approvalNonce"], kNonce)) << approval.dump();
  EXPECT_EQ(approval["stage"], stage);
  EXPECT_EQ(approval["helper"], (json{{"email", "helper@halvex.test"}, {"verified", true}}));
  EXPECT_EQ(approval["scopes"], scopes);
  // The 64-bit default matters, because value() returns the default's type and a time in
  // milliseconds doesn't fit in an int. A missing member reads as 0 and fails this check.
  EXPECT_GT(approval.value("expiresAt", std::int64_t{0}), nowMs());
  // A request may end with its invitation or before it, but not after it.
  EXPECT_LE(approval.value("expiresAt", std::int64_t{0}), invite.value("expiresAt", std::int64_t{0}));
}

// The answer repeats the approval's request, nonce and stage, so it has to be built from the
// approval being answered. The nonce is the same in both stages, and only the stage tells the two
// answers apart.
std::string decisionLine(bool allow, const json& approval) {
  return "HX_MAYDAY_DECISION " + json{{"allow", allow},
                                      {"approvalNonce", approval["approvalNonce"]},
                                      {"requestId", approval["requestId"]},
                                      {"stage", approval["stage"]}}
                                     .dump();
}

// Braces around plain strings make a JSON array, here ["view"], which is how the scopes appear in
// the agent's payloads and in the service's state.
const json kViewScopes = json{"view"};
const json kControlScopes = json{"view", "control"};

// The longest path through the protocol, checked on both sides at each stage: the agent's event
// line first, then the state the helper sees. The service is declared first so that it is
// destroyed last, after the agent and the clients that talk to it.
TEST(DevAgentMaydayDemo, HelperAsksToControlAndThePersonAllowsBothStagesUntilHalvexRevokes) {
  testing_support::DevService service(0);
  MaydayAgent agent("control", service);
  const json invite = payloadOf(agent.readLine(), "HX_MAYDAY_INVITE");
  const std::string token = checkedInviteToken(invite, service.origin(), kControlScopes);
  Helper helper(service, token);

  // Helper only posts to the JSON endpoints, so the page itself is fetched with a client of its
  // own.
  httplib::SSLClient page("localhost", service.port());
  page.set_ca_cert_path(testing_support::DevService::caFile().c_str());
  page.enable_server_certificate_verification(true);
  const auto pageAnswer = page.Get("/connect/qr");
  // An ASSERT, because the lines below dereference the answer.
  ASSERT_TRUE(pageAnswer);
  EXPECT_EQ(pageAnswer->status, 200);
  EXPECT_NE(pageAnswer->body.find("Ask to control"), std::string::npos);

  const json ready = helper.state();
  EXPECT_EQ(ready["helper"], (json{{"email", "helper@halvex.test"}, {"verified", true}}));
  EXPECT_EQ(ready["invite"]["state"], "open");
  EXPECT_EQ(ready["request"], nullptr);

  EXPECT_EQ(helper.call("ask", {{"control", true}}).first, 200);
  const json viewApproval = payloadOf(agent.readLine(), "HX_MAYDAY_APPROVAL");
  checkApproval(viewApproval, "view", kControlScopes, invite);
  EXPECT_EQ(helper.state()["request"]["phase"], "asking-view");

  agent.send(decisionLine(true, viewApproval));
  json controlApproval = payloadOf(agent.readLine(), "HX_MAYDAY_APPROVAL");
  EXPECT_EQ(controlApproval["stage"], "control");
  // With the stage set back to view, one comparison covers the other members together: request,
  // nonce, expiry, helper and scopes.
  controlApproval["stage"] = "view";
  EXPECT_EQ(controlApproval, viewApproval) << "the control stage repeats the view stage's request exactly";
  // The real stage is restored because decisionLine copies it; otherwise the second decision would
  // answer the view stage again.
  controlApproval["stage"] = "control";
  EXPECT_EQ(helper.state()["request"]["phase"], "asking-control");

  agent.send(decisionLine(true, controlApproval));
  const json active = payloadOf(agent.readLine(), "HX_MAYDAY_ACTIVE");
  EXPECT_EQ(memberNames(active), (std::vector<std::string>{"requestId", "scopes", "session"}));
  EXPECT_TRUE(matches(active["session"], kIdentifier)) << active.dump();
  EXPECT_EQ(active["requestId"], viewApproval["requestId"]);
  EXPECT_EQ(active["scopes"], kControlScopes);
  const json inSession = helper.state()["request"];
  EXPECT_EQ(inSession["phase"], "active");
  EXPECT_EQ(inSession["scopes"], kControlScopes);
  EXPECT_EQ(inSession["viewAllowed"], true);
  EXPECT_EQ(inSession["controlAllowed"], true);

  agent.send("HX_MAYDAY_REVOKE");
  EXPECT_EQ(agent.readLine(), "HX_MAYDAY_REVOKED");
  // Nothing comes back either at the end of the output or after silence; the exit code on the next
  // line shows that it was the end.
  EXPECT_EQ(agent.readLine(), std::nullopt) << "nothing follows the revocation";
  EXPECT_EQ(agent.exitCode(), 0);

  // The service still answers for a revoked link, so the helper can learn that the session is over
  // and which side ended it.
  const json after = helper.state();
  EXPECT_EQ(after["invite"]["state"], "revoked");
  EXPECT_EQ(after["request"]["phase"], "ended");
  EXPECT_EQ(after["request"]["endedBy"], "halvex");
  EXPECT_EQ(helper.call("ask", {{"control", false}}).first, 410) << "a revoked invitation takes no requests";
}

TEST(DevAgentMaydayDemo, DecliningControlGivesAViewOnlySessionAndLeavingItBringsAFreshInvitation) {
  testing_support::DevService service(0);
  MaydayAgent agent("control", service);
  const json invite = payloadOf(agent.readLine(), "HX_MAYDAY_INVITE");
  const std::string token = checkedInviteToken(invite, service.origin(), kControlScopes);
  Helper helper(service, token);

  // The helper asks only to view, yet the person is still asked about control below, because the
  // invitation offers it. What the session may do follows from the person's two answers.
  EXPECT_EQ(helper.call("ask", {{"control", false}}).first, 200);
  const json viewApproval = payloadOf(agent.readLine(), "HX_MAYDAY_APPROVAL");
  checkApproval(viewApproval, "view", kControlScopes, invite);
  agent.send(decisionLine(true, viewApproval));
  const json controlApproval = payloadOf(agent.readLine(), "HX_MAYDAY_APPROVAL");
  EXPECT_EQ(controlApproval["stage"], "control");
  agent.send(decisionLine(false, controlApproval));
  const json active = payloadOf(agent.readLine(), "HX_MAYDAY_ACTIVE");
  EXPECT_EQ(active["scopes"], kViewScopes);
  EXPECT_EQ(helper.state()["request"]["controlAllowed"], false);

  // Leaving ends the session but not the support attempt: the agent reports the end and then
  // offers a new invitation without being told to.
  EXPECT_EQ(helper.call("leave").first, 200);
  const json ended = payloadOf(agent.readLine(), "HX_MAYDAY_ENDED");
  EXPECT_EQ(memberNames(ended), (std::vector<std::string>{"reason", "session"}));
  EXPECT_EQ(ended["session"], active["session"]);
  const json fresh = payloadOf(agent.readLine(), "HX_MAYDAY_INVITE");
  EXPECT_NE(checkedInviteToken(fresh, service.origin(), kControlScopes), token);
  // This helper still holds the first token, so it sees the request it left and not the fresh
  // invitation.
  const json left = helper.state();
  EXPECT_EQ(left["request"]["phase"], "ended");
  EXPECT_EQ(left["request"]["endedBy"], "helper");

  // The program closing the control channel revokes as well.
  agent.closeInput();
  EXPECT_EQ(agent.readLine(), "HX_MAYDAY_REVOKED");
  EXPECT_EQ(agent.exitCode(), 0);
}

TEST(DevAgentMaydayDemo, ViewOnlyInvitationDenialWithdrawalAndALateDecision) {
  testing_support::DevService service(0);
  MaydayAgent agent("view", service);
  const json invite = payloadOf(agent.readLine(), "HX_MAYDAY_INVITE");
  Helper helper(service, checkedInviteToken(invite, service.origin(), kViewScopes));

  // The refusal comes straight from the service as a conflict, and the invitation stays usable, as
  // the next request shows.
  const auto [refusedStatus, refused] = helper.call("ask", {{"control", true}});
  EXPECT_EQ(refusedStatus, 409);
  EXPECT_EQ(refused.value("error", ""), "This invitation offers viewing only; control isn't offered.");

  EXPECT_EQ(helper.call("ask", {{"control", false}}).first, 200);
  const json denied = payloadOf(agent.readLine(), "HX_MAYDAY_APPROVAL");
  checkApproval(denied, "view", kViewScopes, invite);
  agent.send(decisionLine(false, denied));
  // The decision travels through the agent to the service, and the agent writes no line for a
  // denial that could be waited for, so the state is polled.
  EXPECT_TRUE(
      testing_support::eventually([&] { return helper.state()["request"]["phase"] == "view-denied"; }));
  EXPECT_EQ(helper.state()["request"]["viewAllowed"], false);

  // A denial doesn't use up the link: the same helper may ask again and gets a request with a new
  // identifier.
  EXPECT_EQ(helper.call("ask", {{"control", false}}).first, 200);
  const json withdrawn = payloadOf(agent.readLine(), "HX_MAYDAY_APPROVAL");
  EXPECT_NE(withdrawn["requestId"], denied["requestId"]);
  EXPECT_EQ(helper.call("withdraw").first, 200);
  const json cancelled = payloadOf(agent.readLine(), "HX_MAYDAY_CANCELLED");
  EXPECT_EQ(memberNames(cancelled),
            (std::vector<std::string>{"approvalNonce", "code", "reason", "requestId"}));
  EXPECT_EQ(cancelled["requestId"], withdrawn["requestId"]);
  EXPECT_EQ(cancelled["approvalNonce"], withdrawn["approvalNonce"]);
  EXPECT_TRUE(matches(cancelled["code"], "[a-z-]{1,64}")) << cancelled.dump();

  // An answer that arrives after the helper withdrew is refused by the service; the agent withdraws the
  // request on the program's side too.
  agent.send(decisionLine(true, withdrawn));
  // The same request is cancelled a second time, so whoever reads these lines has to accept a
  // cancellation for a request that is already gone.
  const json late = payloadOf(agent.readLine(), "HX_MAYDAY_CANCELLED");
  EXPECT_EQ(late["requestId"], withdrawn["requestId"]);
  EXPECT_TRUE(matches(late["code"], "[a-z-]{1,64}")) << late.dump();

  agent.send("HX_MAYDAY_REVOKE");
  EXPECT_EQ(agent.readLine(), "HX_MAYDAY_REVOKED");
  EXPECT_EQ(agent.exitCode(), 0);
}

TEST(DevAgentMaydayDemo, RotationRetiresTheOldLinkAndUnknownLinksAreRefused) {
  testing_support::DevService service(0);
  MaydayAgent agent("control", service);
  const std::string oldToken =
      checkedInviteToken(payloadOf(agent.readLine(), "HX_MAYDAY_INVITE"), service.origin(), kControlScopes);

  agent.send("HX_MAYDAY_ROTATE");
  const std::string newToken =
      checkedInviteToken(payloadOf(agent.readLine(), "HX_MAYDAY_INVITE"), service.origin(), kControlScopes);
  EXPECT_NE(newToken, oldToken);

  Helper old(service, oldToken);
  // A retired link still gets an answer to a state call; only a new request with it is refused.
  EXPECT_EQ(old.state()["invite"]["state"], "retired");
  const auto [oldStatus, oldAnswer] = old.call("ask", {{"control", false}});
  EXPECT_EQ(oldStatus, 410);
  EXPECT_NE(oldAnswer.value("error", "").find("replaced by a newer one"), std::string::npos)
      << oldAnswer.dump();

  // 42 characters and one more make 43, a token that fits kNonce. It has the right form, so the
  // 404 is about a link the service didn't issue and not about malformed input.
  Helper stranger(service, std::string(42, 'A') + "A");
  // call() rather than state(), which would record a failure for a status other than 200.
  const auto [unknownStatus, unknown] = stranger.call("state");
  EXPECT_EQ(unknownStatus, 404);
  EXPECT_NE(unknown.value("error", "").find("isn't valid"), std::string::npos) << unknown.dump();

  EXPECT_EQ(Helper(service, newToken).state()["invite"]["state"], "open");
  agent.send("HX_MAYDAY_REVOKE");
  EXPECT_EQ(agent.readLine(), "HX_MAYDAY_REVOKED");
  EXPECT_EQ(agent.exitCode(), 0);
}

TEST(DevAgentMaydayDemo, ServiceFailuresReachTheProgramAsErrorReconnectingOrNoRevocation) {
  testing_support::DevService service(0);
  MaydayAgent agent("view", service);
  const json invite = payloadOf(agent.readLine(), "HX_MAYDAY_INVITE");
  const std::string token = checkedInviteToken(invite, service.origin(), kViewScopes);

  // A refused rotation keeps the invitation, and the service's own code and delay go through as they came.
  service.setFault({{"path", "/api/mayday/rotate"},
                    {"status", 429},
                    {"body", R"({"error":"too many invitations","code":"mayday-limit","retryAfter":60})"}});
  agent.send("HX_MAYDAY_ROTATE");
  const json error = payloadOf(agent.readLine(), "HX_MAYDAY_ERROR");
  // Compared as a whole: the agent puts its own words before the service's message, and
  // inviteActive says that the invitation on show remains valid.
  EXPECT_EQ(error, (json{{"message", "couldn't make a new invitation: too many invitations"},
                         {"code", "mayday-limit"},
                         {"retryAfter", 60},
                         {"inviteActive", true}}));
  EXPECT_EQ(Helper(service, token).call("ask", {{"control", false}}).first, 200);
  EXPECT_EQ(payloadOf(agent.readLine(), "HX_MAYDAY_APPROVAL")["stage"], "view") << "the old link still works";

  // One failed poll: the agent says it is reconnecting, then shows the same invitation again.
  service.setFault({{"path", "/api/mayday/agent-events"}, {"status", 502}});
  EXPECT_EQ(agent.readLine(), "HX_MAYDAY_RECONNECTING");
  // Equality with the first payload covers code, link and expiry, so a newly made invitation would
  // fail here.
  EXPECT_EQ(payloadOf(agent.readLine(), "HX_MAYDAY_INVITE"), invite);

  // Without a confirmed revocation the agent never claims one.
  service.setFault({{"path", "/api/mayday/revoke"}, {"status", 500}});
  agent.send("HX_MAYDAY_REVOKE");
  const json unrevoked = payloadOf(agent.readLine(), "HX_MAYDAY_ERROR");
  EXPECT_EQ(unrevoked.value("inviteActive", false), true);
  // This would catch a REVOKED line sent after the error. The exit code 1 below likewise sets this
  // end apart from a confirmed revocation, which exits with 0.
  EXPECT_EQ(agent.readLine(), std::nullopt);
  EXPECT_EQ(agent.exitCode(), 1);
}

// Scenario mode: the whole input is given at once, and the output read to its end.
struct ScenarioRun {
  // Stays -1 when the agent couldn't be started, so such a run can't pass for one with an expected
  // code.
  int exitCode = -1;
  std::string out;
  std::string err;
  std::string controlLog;
};

class DevAgentMaydayScenario : public ::testing::Test {
 protected:
  // One complete run of the agent. The input is written whole before any output is read, so it has
  // to stay small enough for the pipe to hold.
  ScenarioRun run(const json& scenario, const std::string& input,
                  const std::string& origin = "https://example.test:8443",
                  const std::vector<std::string>& arguments = maydayArguments("control")) {
    const fs::path scenarioFile = home_.root() / "scenario.json";
    const fs::path controlLog = home_.root() / "control.log";
    testing_support::writeWholeFile(scenarioFile, scenario.dump());
    // A test calls run several times with the same directory; the log of an earlier case must not
    // be read as this one's.
    fs::remove(controlLog);
    platform::ProcessLaunch launch =
        maydayLaunch(arguments, {{"HX_DEV_AGENT_SCENARIO", scenarioFile.string()},
                                 {"HX_DEV_AGENT_CONTROL_LOG", controlLog.string()},
                                 {"HX_DEV_SERVICE_ORIGIN", origin}});
    // Standard error is collected as well, since the tests look for the agent's complaint there
    // and show it when a case fails.
    launch.pipeError = true;
    auto child = platform::startProcess(launch);
    if (!child) {
      ADD_FAILURE() << child.error();
      return {};
    }
    // An agent that exits before reading makes this write fail, which the case's output then shows.
    (void)child->input.writeAll(input);
    // Closing comes before reading to the end: an agent that has finished its steps goes on
    // reading commands until a REVOKE or the end of its input, so with the pipe open both sides
    // could wait for each other.
    child->input.close();
    ScenarioRun result;
    // Both pipes are read together. Draining one to its end first could block if the agent filled
    // the other meanwhile.
    const auto read = platform::readBothToEnd(child->output, child->error, result.out, result.err);
    EXPECT_TRUE(read.has_value()) << read.error();
    result.exitCode = child->wait().value_or(-1);
    result.controlLog = testing_support::readWholeFile(controlLog);
    return result;
  }

  static json steps(json list) { return json{{"mayday", {{"steps", std::move(list)}}}}; }

  testing_support::ScratchHome home_{"dev-agent-mayday"};
};

// One scenario with its input and exact results. The control log holds the lines the agent took
// from its input, including one it refused, but not those after a REVOKE or an exit step.
struct StepCase {
  const char* what;
  json steps;
  std::string input;
  int exitCode;
  std::string out;
  std::string controlLog;
};

TEST_F(DevAgentMaydayScenario, EachStepKindDoesWhatItSays) {
  const std::string goAhead = (home_.root() / "go-ahead").string();
  // Creates the empty file before the agent starts, so the waitForFile step finds it there.
  std::ofstream(goAhead).close();
  // Exit code 5 means a line other than the awaited one, where even a trailing space counts, and 4
  // means the input ended during an await. In the emitHex case 48 58 5f 0d 0a ff 0a are H, X, _,
  // CR, LF, the byte ff and LF, and 41 42 43 follow directly as ABC. The emitRepeat case gives
  // 8193 + 1 + 3 = 8197 bytes, with no line feed after the last copies.
  const std::vector<StepCase> cases = {
      {"waitForFile goes on once its file is there",
       json::array({{{"waitForFile", goAhead}}, {{"emit", "on"}}}), "", 0, "on\n", ""},
      {"emitHex writes its bytes exactly, adding nothing",
       json::array({{{"emitHex", "48585f0d0aff0a"}}, {{"emitHex", "414243"}}}), "", 0, "HX_\r\n\xff\nABC",
       ""},
      {"emitRepeat writes count copies, then its tail",
       json::array({{{"emitRepeat", {{"byte", "x"}, {"count", 8193}, {"then", "\n"}}}},
                    {{"emitRepeat", {{"byte", "y"}, {"count", 3}}}}}),
       "", 0, std::string(8193, 'x') + "\nyyy", ""},
      {"await takes the exact line, with placeholders filled in",
       json::array({{{"await", "HX_MAYDAY_DECISION ${ORIGIN}"}}, {{"emit", "after"}}}),
       "HX_MAYDAY_DECISION https://example.test:8443\n", 0, "after\n",
       "HX_MAYDAY_DECISION https://example.test:8443\n"},
      {"await refuses another line with exit 5 before any later step",
       json::array({{{"await", "HX_MAYDAY_ROTATE"}}, {{"emit", "never"}}}), "HX_MAYDAY_ROTATE \n", 5, "",
       "HX_MAYDAY_ROTATE \n"},
      {"awaitPrefix takes a line that starts with its text",
       json::array({{{"awaitPrefix", "HX_MAYDAY_DECISION "}}, {{"emit", "decided"}}}),
       "HX_MAYDAY_DECISION {\"allow\":true}\n", 0, "decided\n", "HX_MAYDAY_DECISION {\"allow\":true}\n"},
      {"awaitPrefix refuses a line that does not", json::array({{{"awaitPrefix", "HX_MAYDAY_DECISION "}}}),
       "HX_MAYDAY_DECISION\n", 5, "", "HX_MAYDAY_DECISION\n"},
      {"the end of standard input during await exits 4",
       json::array({{{"emit", "waiting"}}, {{"await", "HX_MAYDAY_ROTATE"}}}), "", 4, "waiting\n", ""},
      {"exit ends at once with its code",
       json::array({{{"emit", "bye"}}, {{"exit", 3}}, {{"emit", "never"}}}), "HX_MAYDAY_REVOKE\n", 3, "bye\n",
       ""},
      {"after the steps, REVOKE is answered and other lines are ignored", json::array({{{"emit", "ready"}}}),
       "HX_MAYDAY_ROTATE\nHX_MAYDAY_REVOKE\nHX_MAYDAY_ROTATE\n", 0, "ready\nHX_MAYDAY_REVOKED\n",
       "HX_MAYDAY_ROTATE\nHX_MAYDAY_REVOKE\n"},
      {"after the steps, the end of standard input exits 0 without a revocation",
       json::array({{{"emit", "ready"}}}), "HX_MAYDAY_ROTATE\n", 0, "ready\n", "HX_MAYDAY_ROTATE\n"},
  };
  for (const StepCase& step : cases) {
    SCOPED_TRACE(step.what);
    const ScenarioRun result = run(steps(step.steps), step.input);
    EXPECT_EQ(result.exitCode, step.exitCode) << result.err;
    EXPECT_EQ(result.out, step.out);
    EXPECT_EQ(result.controlLog, step.controlLog);
  }
}

TEST_F(DevAgentMaydayScenario, EmitFillsInTheOriginAndTheTimeAndSleepWaits) {
  const std::int64_t before = nowMs();
  const ScenarioRun result =
      run(steps(json::array({{{"emit", "${ORIGIN}/x ${NOW} ${NOW+1500} ${NOW-250} ${OTHER}"}},
                             {{"sleepMs", 300}},
                             {{"emit", "${NOW}"}}})),
          "");
  const std::int64_t after = nowMs();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::smatch parts;
  // ${OTHER} has to come out unchanged, since only known placeholders are filled in. The matched
  // parts point into result.out, so that string has to live as long as they are used.
  ASSERT_TRUE(std::regex_match(
      result.out, parts,
      std::regex("https://example\\.test:8443/x (\\d+) (\\d+) (\\d+) \\$\\{OTHER\\}\n(\\d+)\n")))
      << result.out;
  // ${NOW} is the agent's reading of the wall clock, not this process's: an adjustment of the clock
  // between the readings may put it outside them, and a minute either way still tells the present time
  // from any other.
  const std::int64_t now = std::stoll(parts[1]);
  EXPECT_GE(now, before - 60000);
  EXPECT_LE(now, after + 60000);
  // Exact equality holds only if the placeholders of one emit share a single reading of the clock:
  // with NOW at 1000000 the line has 1001500 here and 999750 for the offset below.
  EXPECT_EQ(std::stoll(parts[2]), now + 1500);
  EXPECT_EQ(std::stoll(parts[3]), now - 250);
  // The agent's own two readings, around its sleep.
  EXPECT_GE(std::stoll(parts[4]) - now, 300) << "sleepMs waits before the next step";

  const ScenarioRun builtIn = run(steps(json::array({{{"emit", "${ORIGIN}"}}})), "", "");
  EXPECT_EQ(builtIn.out, std::string(settings::kServiceOrigin) + "\n") << "without HX_DEV_SERVICE_ORIGIN";
}

TEST_F(DevAgentMaydayScenario, MalformedScenariosAndArgumentsExit2BeforeAnyOutput) {
  // In the case of the unknown step a valid emit comes first, yet no output is expected: the whole
  // scenario has to be checked before its first step runs.
  const std::vector<std::pair<const char*, json>> scenarios = {
      {"steps not a list", json{{"mayday", {{"steps", 5}}}}},
      {"unknown step", steps(json::array({{{"emit", "first"}}, {{"shout", "x"}}}))},
      {"two members in a step", steps(json::array({{{"emit", "a"}, {"exit", 1}}}))},
      {"odd hex", steps(json::array({{{"emitHex", "4"}}}))},
      {"non-hex digit", steps(json::array({{{"emitHex", "zz"}}}))},
      {"two-character byte", steps(json::array({{{"emitRepeat", {{"byte", "xy"}, {"count", 1}}}}}))},
      {"negative count", steps(json::array({{{"emitRepeat", {{"byte", "x"}, {"count", -1}}}}}))},
      {"negative sleep", steps(json::array({{{"sleepMs", -1}}}))},
      {"waitForFile without a path", steps(json::array({{{"waitForFile", ""}}}))},
      {"exit code as text", steps(json::array({{{"exit", "3"}}}))},
      {"offset that is not a number", steps(json::array({{{"emit", "${NOW+soon}"}}}))},
  };
  for (const auto& [what, scenario] : scenarios) {
    SCOPED_TRACE(what);
    // With this input an accepted scenario could end in a REVOKED line and exit code 0, which the
    // checks below would catch.
    const ScenarioRun result = run(scenario, "HX_MAYDAY_REVOKE\n");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("bad mayday scenario"), std::string::npos) << result.err;
  }

  // A valid scenario, so that exit code 2 can come only from the arguments.
  const json fine = steps(json::array({{{"emit", "ok"}}}));
  // Each list departs from the accepted form in one way: an unknown access, a URL that isn't wss,
  // the options swapped, the access missing, and an argument too many.
  const std::vector<std::vector<std::string>> argumentLists = {
      {"mayday", "--url", "wss://localhost/ws", "--access", "admin"},
      {"mayday", "--url", "https://localhost/ws", "--access", "view"},
      {"mayday", "--access", "view", "--url", "wss://localhost/ws"},
      {"mayday", "--url", "wss://localhost/ws"},
      {"mayday", "--url", "wss://localhost/ws", "--access", "view", "--extra"},
  };
  for (const auto& arguments : argumentLists) {
    SCOPED_TRACE(json(arguments).dump());
    const ScenarioRun result = run(fine, "", "https://example.test:8443", arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace hx
