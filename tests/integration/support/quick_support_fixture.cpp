#include "quick_support_fixture.h"

#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "agent/agent_control.h"
#include "bridge/dispatch_request.h"
#include "build_settings.h"
#include "process_list.h"
#include "support/clock.h"
#include "support/mayday_process.h"

namespace hx::testing_support {

using nlohmann::json;

// Both times are fixed once per object, so lines built later in the same test still carry the same
// expiry.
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

// Tests pass this text to await(). dump() writes the keys sorted by name, so their order in the
// braces has no effect on the line.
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

std::string SupportLines::ended(const std::string& reason) {
  return "HX_MAYDAY_ENDED " + json{{"session", kSessionId}, {"reason", reason}}.dump();
}

namespace {

// The pipe ends this process holds open for reading, as "pipe:[inode]". Another thread may close a
// descriptor, and the number be given to another file, while this looks: a descriptor whose link reads
// differently after its flags were read is left out, as is one that went away.
std::set<std::string> pipeEndsReadHere() {
  // Kept sorted, since start() compares two of these with set_difference, which needs sorted
  // input.
  std::set<std::string> ends;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
       entry.increment(error)) {
    const auto target = readProcLink(entry->path());
    if (!target || !target->starts_with("pipe:"))
      continue;
    const auto info = readProcFile("/proc/self/fdinfo/" + entry->path().filename().string());
    if (!info || readProcLink(entry->path()) != target)
      continue;
    std::istringstream fields(*info);
    for (std::string key; fields >> key;) {
      if (key != "flags:")
        continue;
      // Both ends of a pipe share one inode, so the link alone can't tell them apart and the
      // access mode decides. The flags are in octal: 02000001 masked with O_ACCMODE gives 1, a
      // write end, which is left out, while 02000000 gives 0, a read end.
      int flags = 0;
      fields >> std::oct >> flags;
      if ((flags & O_ACCMODE) == O_RDONLY)
        ends.insert(*target);
      break;
    }
  }
  return ends;
}

}  // namespace

void QuickSupportTest::SetUp() {
  setenv("HX_DEV_AGENT_EXIT_WITH_PARENT", "1", 1);
  setenv("HX_DEV_AGENT_CONTROL_LOG", (home_.root() / "control.log").c_str(), 1);
  // An empty scenario, so that HX_DEV_AGENT_SCENARIO already names a file in this test's home and
  // the gates folder exists.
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

// Goes through text and parseReq(); a request that doesn't parse fails the test and yields null,
// on which a caller's at() throws.
json QuickSupportTest::dispatch(const json& request) {
  auto parsed = parseReq(request.dump());
  EXPECT_TRUE(parsed.has_value()) << request.dump();
  return parsed ? dispatchRequest(*parsed, holders_) : json();
}

json QuickSupportTest::status() {
  return dispatch({{"cmd", "maydayStatus"}}).at("status");
}

// Running out of time is no failure here: after ten seconds the last status comes back as it is,
// so a test has to check the phase it waited for.
json QuickSupportTest::waitForStatus(const std::function<bool(const json&)>& fits) {
  json last;
  eventually(
      [&] {
        last = status();
        return fits(last);
      },
      std::chrono::seconds(10));
  return last;
}

json QuickSupportTest::waitForPhase(const std::string& phase) {
  return waitForStatus([&phase](const json& status) { return status.at("phase") == phase; });
}

json QuickSupportTest::start(const std::string& access) {
  const auto before = pipeEndsReadHere();
  json started = dispatch({{"cmd", "startMayday"}, {"access", access}});
  const auto after = pipeEndsReadHere();
  std::vector<std::string> opened;
  // With pipe:[10] open before, and pipe:[10] and pipe:[42] after, pipe:[42] remains. This relies
  // on nothing else in the process opening a pipe for reading during the start.
  std::ranges::set_difference(after, before, std::back_inserter(opened));
  if (started.value("ok", false)) {
    EXPECT_EQ(opened.size(), 1u) << "the event channel is the one pipe end the start opened for reading";
    // A refused start leaves the earlier channel noted; an unclear one empties it, which
    // readerEnded() reports as a failure.
    eventChannel_ = opened.size() == 1 ? opened[0] : std::string();
  }
  return started;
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
  std::filesystem::remove_all(gates());
  std::filesystem::create_directories(gates());
  const auto path = home_.root() / "scenario.json";
  writeWholeFile(path, json{{"mayday", {{"steps", steps}}}}.dump());
  setenv("HX_DEV_AGENT_SCENARIO", path.c_str(), 1);
}

json QuickSupportTest::gate(const std::string& name) const {
  return {{"waitForFile", (gates() / name).string()}};
}

void QuickSupportTest::goAhead(const std::string& name) {
  std::ofstream(gates() / name).close();
}

bool QuickSupportTest::readerEnded() {
  // Without this check an empty name would be missing from the set at once and count as an ended
  // reader.
  if (eventChannel_.empty()) {
    ADD_FAILURE() << "no support reader was started";
    return false;
  }
  return eventually([this] { return !pipeEndsReadHere().contains(eventChannel_); }, std::chrono::seconds(10));
}

bool QuickSupportTest::supportEnded() {
  // The lock is taken anew for each poll, so other threads can get at the process in between.
  return eventually([this] {
    std::scoped_lock processLock(holders_.mayday->lock);
    return !supportRunning(*holders_.mayday);
  });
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

// An ASSERT here leaves just this function; the calling test goes on unless it checks for the
// failure itself.
void QuickSupportTest::startUnattended() {
  ASSERT_EQ(dispatch({{"cmd", "startAgent"}}).value("ok", false), true);
  ASSERT_TRUE(unattendedRunning());
}

}  // namespace hx::testing_support
