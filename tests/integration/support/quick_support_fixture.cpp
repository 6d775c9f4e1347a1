#include "quick_support_fixture.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "agent/agent_control.h"
#include "bridge/dispatch_request.h"
#include "build_settings.h"
#include "support/clock.h"

namespace hx::testing_support {

using nlohmann::json;

SupportLines::SupportLines() : inviteExpiry(nowMillis() + 600'000), approvalExpiry(nowMillis() + 300'000) {}

std::string SupportLines::joinUrl(const std::string& token) {
  return std::string(settings::kServiceOrigin) + "/connect/qr#v=1&t=" + token;
}

std::string SupportLines::invite(const std::string& token, const std::string& code,
                                 const json& scopes) const {
  return "HX_MAYDAY_INVITE " +
         json{{"code", code}, {"joinUrl", joinUrl(token)}, {"expiresAt", inviteExpiry}, {"scopes", scopes}}
             .dump();
}

std::string SupportLines::approval(const std::string& stage, const json& scopes) const {
  return "HX_MAYDAY_APPROVAL " +
         json{{"requestId", kRequestId}, {"approvalNonce", kApprovalNonce},
              {"stage", stage},          {"helper", {{"email", "helper@example.test"}, {"verified", true}}},
              {"scopes", scopes},        {"expiresAt", approvalExpiry}}
             .dump();
}

std::string SupportLines::decision(bool allow, const std::string& stage) {
  return "HX_MAYDAY_DECISION " +
         json{
             {"allow", allow}, {"approvalNonce", kApprovalNonce}, {"requestId", kRequestId}, {"stage", stage}}
             .dump();
}

std::string SupportLines::active(const json& scopes) {
  return "HX_MAYDAY_ACTIVE " +
         json{{"session", kSessionId}, {"requestId", kRequestId}, {"scopes", scopes}}.dump();
}

void QuickSupportTest::SetUp() {
  setenv("HX_DEV_AGENT_EXIT_WITH_PARENT", "1", 1);
  setenv("HX_DEV_AGENT_CONTROL_LOG", (home_.root() / "control.log").c_str(), 1);
  script({});
  holders_ = Holders{std::make_shared<AccountSessionHolder>(), std::make_shared<AgentProcessHolder>(),
                     std::make_shared<MaydayProcess>()};
}

void QuickSupportTest::TearDown() {
  {
    std::scoped_lock processLock(holders_.mayday->lock);
    if (holders_.mayday->child) {
      holders_.mayday->controlChannel.close();
      holders_.mayday->child->kill();
      (void)holders_.mayday->child->wait();
    }
  }
  // The support reader ends once it has seen the end of its channel; letting it finish before the test
  // process ends keeps its per-thread library state from reading as a leak.
  eventually([this] { return status().at("running") == false; }, std::chrono::seconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::scoped_lock agentLock(holders_.agent->lock);
  terminateAgent(*holders_.agent);
}

json QuickSupportTest::dispatch(const json& request) {
  auto parsed = parseReq(request.dump());
  EXPECT_TRUE(parsed.has_value()) << request.dump();
  return parsed ? dispatchRequest(*parsed, holders_) : json();
}

json QuickSupportTest::status() {
  return dispatch({{"cmd", "maydayStatus"}}).at("status");
}

json QuickSupportTest::waitForPhase(const std::string& phase) {
  json last;
  eventually(
      [&] {
        last = status();
        return last.at("phase") == phase;
      },
      std::chrono::seconds(10));
  return last;
}

json QuickSupportTest::start(const std::string& access) {
  return dispatch({{"cmd", "startMayday"}, {"access", access}});
}

json QuickSupportTest::respond(bool allow, const std::string& stage, std::uint64_t generation) {
  return dispatch({{"cmd", "respondMayday"},
                   {"requestId", SupportLines::kRequestId},
                   {"approvalNonce", SupportLines::kApprovalNonce},
                   {"stage", stage},
                   {"allow", allow},
                   {"generation", generation}});
}

void QuickSupportTest::script(const std::vector<json>& steps) {
  const auto path = home_.root() / "scenario.json";
  std::ofstream(path) << json{{"mayday", {{"steps", steps}}}}.dump();
  setenv("HX_DEV_AGENT_SCENARIO", path.c_str(), 1);
}

std::vector<std::string> QuickSupportTest::controlLines() const {
  std::vector<std::string> result;
  std::istringstream text(readWholeFile(home_.root() / "control.log"));
  for (std::string line; std::getline(text, line);)
    result.push_back(line);
  return result;
}

bool QuickSupportTest::unattendedRunning() {
  std::scoped_lock agentLock(holders_.agent->lock);
  return isAgentAlive(*holders_.agent);
}

void QuickSupportTest::startUnattended() {
  ASSERT_EQ(dispatch({{"cmd", "startAgent"}}).value("ok", false), true);
  ASSERT_TRUE(unattendedRunning());
}

}  // namespace hx::testing_support
