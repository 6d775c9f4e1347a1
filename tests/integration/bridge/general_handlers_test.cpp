// The general handlers through the real dispatcher, with the real hx-agent stand-in beside this test, the
// development service on the built-in origin and the Secret Service of the with-keyring wrapper.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_control.h"
#include "bridge/dispatch_request.h"
#include "dev_service.h"
#include "platform/credential_store.h"
#include "process_list.h"
#include "scratch_home.h"
#include "service/account_session.h"
#include "service/service_client.h"
#include "unwritable_folder.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::DevService;
using testing_support::eventually;
using testing_support::kAliceEmail;
using testing_support::kAlicePassword;
using testing_support::readWholeFile;

// Compared whole with the status error, so a change to the handler's wording needs the same change
// here.
const std::string kRemovedMessage =
    "This PC is no longer on your Halvex account — it was removed from the portal. Re-run the installer to "
    "sign in again.";

// Requests go in as JSON text, and the tests then look at the places a session leaves traces: the
// records in holders_, the keyring, the files under the scratch home and the requests the service
// recorded.
class GeneralHandlers : public ::testing::Test {
 protected:
  // The environment and the keyring outlive a single test, so a scenario or credential left by an
  // earlier one is cleared before the service starts.
  void SetUp() override {
    setenv("HX_DEV_AGENT_REPORT_MS", "100", 1);
    setenv("HX_DEV_AGENT_EXIT_WITH_PARENT", "1", 1);
    unsetenv("HX_DEV_AGENT_SCENARIO");
    platform::systemCredentialStore().remove(kAccountCredentialTarget);
    service_ = std::make_unique<DevService>();
  }

  // The agent is ended before the service it reports to goes away. The credential is removed last,
  // so that the next user of the keyring doesn't find it.
  void TearDown() override {
    {
      std::scoped_lock agentLock(holders_.agent->lock);
      terminateAgent(*holders_.agent);
    }
    service_.reset();
    platform::systemCredentialStore().remove(kAccountCredentialTarget);
  }

  // The request is dumped to text and read back by the application's own parser, so a request that
  // parser refuses fails here. The null returned then makes a later at() throw instead of passing
  // unnoticed.
  json dispatch(const json& request) {
    auto parsed = parseReq(request.dump());
    EXPECT_TRUE(parsed.has_value()) << request.dump();
    return parsed ? dispatchRequest(*parsed, holders_) : json();
  }

  // at() throws when the reply holds no status, which fails the test at once.
  json status() { return dispatch({{"cmd", "status"}}).at("status"); }

  json signIn(const std::string& password = kAlicePassword, const std::string& name = "Lab PC") {
    return dispatch({{"cmd", "signIn"}, {"email", kAliceEmail}, {"password", password}, {"name", name}});
  }

  // Takes the whole document, with "enroll" and "run" as its keys. It applies to agents started
  // afterwards; one already running keeps the environment it was started with.
  void scenario(const json& script) {
    const fs::path path = home_.root() / "scenario.json";
    testing_support::writeWholeFile(path, script.dump());
    setenv("HX_DEV_AGENT_SCENARIO", path.c_str(), 1);
  }

  fs::path dataFolder() const { return home_.halvexFolder(); }

  // Makes this PC look enrolled without a sign-in, and lets a test choose a device id the service
  // doesn't know.
  void writeAgentFile(const json& content) {
    fs::create_directories(dataFolder());
    std::ofstream(dataFolder() / "agent.json") << content.dump();
  }

  // Gives -1 when no agent is recorded. An id alone doesn't prove that the agent is alive, since
  // an agent that ended stays recorded until it is stopped or replaced.
  int agentPid() {
    std::scoped_lock agentLock(holders_.agent->lock);
    return holders_.agent->child ? holders_.agent->child->processId() : -1;
  }

  // Reads the keyring itself rather than the session in memory, so the two can be compared. No
  // value means that no credential is stored.
  std::optional<std::string> storedToken() {
    return platform::systemCredentialStore().read(kAccountCredentialTarget);
  }

  std::vector<std::string> filesHolding(const std::string& text) const { return home_.filesHolding(text); }

  // Members are destroyed in reverse order: the holders first, then the service, and the scratch
  // home last.
  testing_support::ScratchHome home_{"handlers"};
  std::unique_ptr<DevService> service_;
  Holders holders_{std::make_shared<AccountSessionHolder>(), std::make_shared<AgentProcessHolder>(),
                   std::make_shared<MaydayProcess>()};
};

TEST_F(GeneralHandlers, SignInEnrolsStoresTheTokenAndRunsTheAgent) {
  const json reply = signIn();
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  const json& status = reply.at("status");
  // The whole object is compared, so a missing or an additional field fails as well as a wrong
  // value.
  EXPECT_EQ(status, (json{{"enrolled", true},
                          {"signedIn", true},
                          {"email", kAliceEmail},
                          {"machineName", "Lab PC"},
                          {"agentRunning", true},
                          {"autostart", false},
                          {"version", "0.14.7"},
                          {"error", ""}}));

  const json agentFile = json::parse(readWholeFile(dataFolder() / "agent.json"));
  EXPECT_FALSE(agentFile.at("device_id").get<std::string>().empty());
  // Comparing the whole file shows that app.json holds the two names and nothing else. The token
  // belongs in the keyring and in memory, which the next checks confirm to be the same one.
  EXPECT_EQ(json::parse(readWholeFile(dataFolder() / "app.json")),
            (json{{"email", kAliceEmail}, {"machine_name", "Lab PC"}}));
  const auto token = storedToken();
  ASSERT_TRUE(token.has_value());
  EXPECT_FALSE(token->empty());
  EXPECT_EQ(holders_.session->state.token, *token);
  EXPECT_EQ(readWholeFile(dataFolder() / "app.json").find(*token), std::string::npos);

  // The agent's reports make this PC show online on the service; the hosts list leaves it out.
  const std::string thisPc = agentFile.at("device_id");
  EXPECT_TRUE(eventually([&] {
    const ServiceOutcome listed = serviceRequest("GET", "/api/machines", *token);
    // Parsing without exceptions yields a discarded value for a bad body. That is not an object,
    // so the poll tries again instead of throwing.
    const json body = json::parse(listed.response.body, nullptr, false);
    if (!listed.succeeded() || !body.is_object())
      return false;
    for (const auto& machine : body.value("machines", json::array())) {
      if (machine.value("deviceId", "") == thisPc)
        return machine.value("online", false);
    }
    return false;
  }));
  // The poll above found this PC in the service's own list, so its absence here is the handler's
  // doing.
  const json hosts = dispatch({{"cmd", "hosts"}});
  ASSERT_EQ(hosts.value("ok", false), true) << hosts.dump();
  std::vector<std::string> ids;
  for (const auto& machine : hosts.at("machines"))
    ids.push_back(machine.at("deviceId"));
  EXPECT_EQ(ids, (std::vector<std::string>{"alice-desk", "alice-attic"}));
}

TEST_F(GeneralHandlers, HostCommandsMapTheServicesAnswers) {
  ASSERT_EQ(signIn().value("ok", false), true);
  struct Case {
    json request;
    json reply;
  };
  // The rows run in order against one service. alice-attic is removed last because an earlier row
  // needs it to be present and offline.
  const Case cases[] = {
      {{{"cmd", "powerHost"}, {"deviceId", "alice-desk"}, {"action", "lock"}}, {{"ok", true}}},
      {{{"cmd", "powerHost"}, {"deviceId", "alice-attic"}, {"action", "restart"}},
       {{"ok", false}, {"error", "that machine is offline"}}},
      {{{"cmd", "powerHost"}, {"deviceId", "bob-box"}, {"action", "lock"}},
       {{"ok", false}, {"error", "that isn't one of your machines"}}},
      {{{"cmd", "removeHost"}, {"deviceId", "bob-box"}},
       {{"ok", false}, {"error", "that isn't one of your machines"}}},
      {{{"cmd", "removeHost"}, {"deviceId", "alice-attic"}}, {{"ok", true}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dispatch(c.request), c.reply) << c.request.dump();

  // The accepted lock went out as the body the service reads; the refused ones carried theirs too.
  const auto sent = service_->requests("/api/power");
  // Three of the rows are powerHost requests, and the two removals go to another endpoint. The
  // refused ones count too, so the refusals are the service's answers and not a check made
  // beforehand.
  ASSERT_EQ(sent.size(), 3u);
  const json lock = json::parse(sent[0].at("body").get<std::string>());
  EXPECT_EQ(lock.at("deviceId"), "alice-desk");
  EXPECT_EQ(lock.at("action"), "lock");
  // The tests fix only that the key contains "power"; the rest of it is left open.
  EXPECT_TRUE(lock.at("idempotencyKey").get<std::string>().find("power") != std::string::npos);
  EXPECT_EQ(json::parse(sent[1].at("body").get<std::string>()).at("action"), "restart");

  service_->setFault({{"path", "/api/machines"}, {"status", 401}});
  EXPECT_EQ(dispatch({{"cmd", "hosts"}}),
            (json{{"ok", false}, {"error", "your session expired — sign in again"}}));
  // For this command a 403 gets the general message. In the host commands the same status means
  // that the machine isn't one of the user's.
  service_->setFault({{"path", "/api/machines"}, {"status", 403}});
  const json forbidden = dispatch({{"cmd", "hosts"}});
  EXPECT_TRUE(forbidden.value("error", "").starts_with("couldn't reach the server: ")) << forbidden.dump();
  service_->setFault({{"path", "/api/machines"}, {"notJson", true}});
  const json garbled = dispatch({{"cmd", "hosts"}});
  EXPECT_TRUE(garbled.value("error", "").starts_with("bad response: ")) << garbled.dump();
  EXPECT_FALSE(holders_.session->state.token.empty()) << "a failure clears nothing";
}

TEST_F(GeneralHandlers, HostsDropsThisPcByDeviceIdElseByName) {
  // The token comes straight from the service, without an enrolment, so no agent.json exists until
  // the test writes one.
  holders_.session->state = AppState{kAliceEmail, "Lab PC", service_->signIn(kAliceEmail, kAlicePassword)};
  // Lets the service answer with exactly this body, so the list can hold entries that a real one
  // would not.
  const auto listWith = [&](const json& body) {
    service_->setFault({{"path", "/api/machines"}, {"status", 200}, {"body", body.dump()}});
    return dispatch({{"cmd", "hosts"}});
  };
  // A and C share this PC's name, to tell a match by id from a match by name. The last two have
  // fields of the wrong type or none, and must be passed through without an error.
  const json machines = json::array({
      {{"deviceId", "A"}, {"name", "Lab PC"}},
      {{"deviceId", "B"}, {"name", "Other"}},
      {{"deviceId", "C"}, {"name", "Lab PC"}},
      {{"deviceId", 7}, {"name", 7}},
      {{"online", true}},
  });

  // With a device id known, only A is dropped. C stays although it carries the same name.
  writeAgentFile({{"device_id", "A"}, {"name", "Lab PC"}});
  EXPECT_EQ(listWith({{"machines", machines}}).at("machines"),
            json::array({machines[1], machines[2], machines[3], machines[4]}));

  // Without agent.json the name in the session decides, and both entries called "Lab PC" go.
  fs::remove(dataFolder() / "agent.json");
  EXPECT_EQ(listWith({{"machines", machines}}).at("machines"),
            json::array({machines[1], machines[3], machines[4]}));

  // An answer without a usable list counts as an empty list, not as an error.
  EXPECT_EQ(listWith({{"other", 1}}), (json{{"ok", true}, {"machines", json::array()}}));
  EXPECT_EQ(listWith({{"machines", "not a list"}}), (json{{"ok", true}, {"machines", json::array()}}));
}

TEST_F(GeneralHandlers, ThePasswordReachesNoCommandLineEnvironmentOrFile) {
  // This file doesn't exist yet. The scripted agent waits for it, which keeps the sign-in open for
  // as long as the test needs.
  const std::string release = (home_.root() / "release").string();
  scenario({{"enroll", {{"waitForFile", release}}}, {"run", {{"report", false}}}});
  json reply;
  // signIn() returns only after the enrolment has ended, so it needs a thread of its own. The
  // reply is read only after the join, so the two threads don't touch it at the same time.
  std::thread signingIn([&] { reply = signIn(); });

  // The enrolling agent is held until released, so its command line and environment can be read.
  int enrolling = -1;
  const bool found = eventually([&] {
    for (const auto& process : testing_support::runningProcesses()) {
      const auto arguments = testing_support::commandLineOf(process.id);
      // The enrolling agent is recognised as a child of this process with "enroll" as its first
      // argument. The size is tested first because a command line may be unreadable or have one
      // item.
      if (process.parent == getpid() && arguments.size() > 1 && arguments[1] == "enroll") {
        enrolling = process.id;
        return true;
      }
    }
    return false;
  });
  // A failure to find the agent is asserted only after the join. Returning earlier would destroy a
  // thread that is still joinable, which ends the whole test program; for the same reason this
  // block uses EXPECT and not ASSERT.
  if (found) {
    const fs::path proc = "/proc/" + std::to_string(enrolling);
    const std::string cmdline = testing_support::readProcFile(proc / "cmdline").value_or("");
    // A command line that couldn't be read would be empty and hold no password either. Finding the
    // email shows that the right text was searched.
    EXPECT_NE(cmdline.find(kAliceEmail), std::string::npos) << "this is the enrolling agent";
    EXPECT_EQ(cmdline.find(kAlicePassword), std::string::npos);
    const std::string environ = testing_support::readProcFile(proc / "environ").value_or("");
    // Guards the next check in the same way: an unread environment must not count as one without
    // the password.
    EXPECT_FALSE(environ.empty());
    EXPECT_EQ(environ.find(kAlicePassword), std::string::npos);
  }
  // Written whether or not the agent was found, as the sign-in thread would otherwise keep waiting
  // for it.
  std::ofstream(release) << "go";
  signingIn.join();
  ASSERT_TRUE(found) << "no enrolling agent was seen";
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();

  // Counted so that a walk which finds no files can't pass as proof that none holds the password.
  std::size_t files = 0;
  for (const auto& file : testing_support::filesBelow(home_.home())) {
    ++files;
    EXPECT_EQ(readWholeFile(file).find(kAlicePassword), std::string::npos) << file;
  }
  EXPECT_GE(files, 2u) << "app.json and agent.json were looked at";
}

TEST_F(GeneralHandlers, ARefusedEnrolmentChangesNothing) {
  // An agent that refuses explains itself on its error output, and that text becomes the sign-in's
  // error.
  struct Case {
    json enroll;  // the scripted agent; empty: the real service decides
    std::string password;
    std::string error;
  };
  // The rows fix how that text is treated. Blanks around it are trimmed, and nothing or only
  // blanks gives the general message. A byte that is not valid UTF-8 becomes U+FFFD, the three
  // bytes EF BF BD. Of the 1048576 bytes in the flood row, the last 4096 are kept.
  const Case cases[] = {
      {{{"exitCode", 3}, {"stderr", "   this PC is already on another account\n"}},
       kAlicePassword,
       "this PC is already on another account"},
      {{{"exitCode", 1}, {"stderr", ""}}, kAlicePassword, "sign-in failed — check the email and password"},
      {{{"exitCode", 2}, {"stderr", " \t\r\n"}},
       kAlicePassword,
       "sign-in failed — check the email and password"},
      {{{"exitCode", 5}, {"stderr", "bad "}, {"stderrHex", "ff2062797465"}},
       kAlicePassword,
       "bad \xEF\xBF\xBD byte"},
      // Only the end of a flood is kept.
      {{{"exitCode", 4}, {"stdoutBytes", 1 << 20}, {"stderrBytes", 1 << 20}},
       kAlicePassword,
       std::string(4096, 'e')},
      {json::object(), "not-the-password", "wrong email or password"},
  };
  // Stored once before the loop, so that each refusal can be seen to leave an earlier credential
  // alone.
  ASSERT_TRUE(platform::systemCredentialStore()
                  .write(kAccountCredentialTarget, kAccountCredentialLabel, "earlier-token")
                  .has_value());
  for (const auto& c : cases) {
    scenario({{"enroll", c.enroll}});
    EXPECT_EQ(signIn(c.password), (json{{"ok", false}, {"error", c.error}})) << c.enroll.dump();
    EXPECT_EQ(holders_.session->state.email, "");
    // The enrolling agent is not the one recorded here: the record is for the agent that runs
    // after a successful sign-in.
    EXPECT_FALSE(holders_.agent->child.has_value()) << "no agent was started";
    EXPECT_EQ(storedToken(), "earlier-token");
    EXPECT_FALSE(fs::exists(dataFolder() / "agent.json"));
  }
}

// Whatever goes wrong with "/api/login", the sign-in goes on without a token: signed in, the earlier
// credential deleted and none written, and the host commands ask for a new sign-in.
TEST_F(GeneralHandlers, AFailedLoginStillSignsInWithoutAToken) {
  // The last three answer with status 200 and readable JSON but without a usable token: a number,
  // an empty string, and an array instead of an object. They must end like the plain failures.
  const json faults[] = {
      {{"status", 401}},
      {{"status", 403}},
      {{"status", 409}},
      {{"status", 500}},
      {{"status", 200}, {"notJson", true}},
      {{"drop", true}},
      {{"status", 200}, {"body", R"({"token":42})"}},
      {{"status", 200}, {"body", R"({"token":""})"}},
      {{"status", 200}, {"body", R"(["token"])"}},
  };
  for (const json& fault : faults) {
    SCOPED_TRACE(fault.dump());
    // Written again in each round, since the sign-in of the round before deleted it.
    ASSERT_TRUE(platform::systemCredentialStore()
                    .write(kAccountCredentialTarget, kAccountCredentialLabel, "earlier-token")
                    .has_value());
    json atLogin = fault;
    atLogin["path"] = "/api/login";
    service_->setFault(atLogin);
    // Counted before the sign-in, so the check below shows that the login was asked exactly once
    // and not retried after the fault.
    const std::size_t logins = service_->requests("/api/login").size();
    const json reply = signIn();
    ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    EXPECT_EQ(service_->requests("/api/login").size(), logins + 1);
    // Being signed in follows from the email and not from the token, so the status says true
    // although the token is empty.
    EXPECT_EQ(reply.at("status").at("signedIn"), true);
    EXPECT_EQ(reply.dump().find(kAlicePassword), std::string::npos);
    EXPECT_EQ(storedToken(), std::nullopt) << "the old credential is deleted and not rewritten";
    EXPECT_EQ(holders_.session->state.token, "");
    EXPECT_EQ(json::parse(readWholeFile(dataFolder() / "app.json")),
              (json{{"email", kAliceEmail}, {"machine_name", "Lab PC"}}));
  }
  EXPECT_EQ(status().at("signedIn"), true);
  // The session of the last round is still in place. Listing and changing machines have different
  // texts, so both are checked.
  EXPECT_EQ(dispatch({{"cmd", "hosts"}}),
            (json{{"ok", false}, {"error", "sign in again to list your machines"}}));
  EXPECT_EQ(dispatch({{"cmd", "removeHost"}, {"deviceId", "alice-desk"}}),
            (json{{"ok", false}, {"error", "sign in again to change your machines"}}));
  EXPECT_EQ(dispatch({{"cmd", "powerHost"}, {"deviceId", "alice-desk"}, {"action", "lock"}}),
            (json{{"ok", false}, {"error", "sign in again to change your machines"}}));
}

// A token that the keyring must not take: the sign-in fails with the refusal, the earlier names stay, the
// token goes nowhere, and no agent is started.
TEST_F(GeneralHandlers, AnOversizedTokenKeepsTheEarlierNamesAndGoesNowhere) {
  // Memory and keyring both start with the earlier token, so the test can see what the failed
  // sign-in does to each.
  holders_.session->state = AppState{"earlier@example.test", "Earlier PC", "earlier-token"};
  ASSERT_TRUE(storeToken("earlier-token"));
  // One byte above the limit is the smallest size that must be refused.
  const std::string oversized(kMaxTokenBytes + 1, 'k');
  service_->setFault({{"path", "/api/login"}, {"status", 200}, {"body", json{{"token", oversized}}.dump()}});
  EXPECT_EQ(
      signIn(),
      (json{{"ok", false},
            {"error",
             "signed in, but couldn't protect the account session: the account credential has an unsafe "
             "size"}}));
  // The earlier names survive but the earlier token does not: it is gone from memory and from the
  // keyring. The user is left with a known account that has to sign in again.
  EXPECT_EQ(holders_.session->state.email, "earlier@example.test");
  EXPECT_EQ(holders_.session->state.machine_name, "Earlier PC");
  EXPECT_EQ(holders_.session->state.token, "");
  EXPECT_EQ(storedToken(), std::nullopt);
  EXPECT_EQ(json::parse(readWholeFile(dataFolder() / "app.json")),
            (json{{"email", "earlier@example.test"}, {"machine_name", "Earlier PC"}}));
  EXPECT_FALSE(holders_.agent->child.has_value());
  EXPECT_EQ(filesHolding(oversized), std::vector<std::string>{});
}

// Each endpoint that a bridge command calls, with each fault the service can show. The reply is exact where
// the text is fixed, and a text ending in ": " is followed by the HTTPS client's or the JSON reader's own
// words. Afterwards the session, the keyring and app.json are as they were, and no reply holds a secret.
// Time-outs are left out: every call has a deadline (45 s), tested with a short one in service_bounds_test.
TEST_F(GeneralHandlers, EachServiceFaultOnEachEndpointEndsInItsMessage) {
  // The session is set up by hand in memory, in app.json and in the keyring, without an enrolment.
  // The copy of app.json taken here is what each later round is compared with.
  const std::string token = service_->signIn(kAliceEmail, kAlicePassword);
  ASSERT_FALSE(token.empty());
  holders_.session->state = AppState{kAliceEmail, "Lab PC", token};
  saveAccountSession(holders_.session->state);
  ASSERT_TRUE(storeToken(token));
  const std::string appFile = readWholeFile(dataFolder() / "app.json");

  // The columns of every row's replies.
  const json faults[] = {
      {{"status", 401}},
      {{"status", 403}, {"body", R"({"error":"not with this account"})"}},
      {{"status", 409}},
      {{"status", 500}, {"notJson", true}},
      {{"status", 200}, {"notJson", true}},
      {{"drop", true}},
  };
  // Ties the rows to the columns: reply number n belongs to fault number n. An array given too few
  // replies is filled up with empty strings, which mean success here, so a new fault needs a reply
  // added in each row and in fleet().
  constexpr std::size_t kFaults = std::size(faults);
  const std::string expired = "your session expired — sign in again";
  const std::string serviceWords = "not with this account";
  // For example, answered("couldn't reach the server: ", 403) gives "couldn't reach the server:
  // the server answered with status 403".
  const auto answered = [](const std::string& prefix, int code) {
    return prefix + "the server answered with status " + std::to_string(code);
  };
  struct Row {
    const char* path;
    json request;
    std::array<std::string, kFaults> replies;  // the error; empty for a success reply
  };
  // The fleet operations share one set of replies, so a row needs only its path, operation and
  // body. A 403 passes on the service's own words.
  const auto fleet = [&](const char* path, const char* op, const json& body) {
    return Row{path,
               {{"cmd", "fleet"}, {"op", op}, {"body", body}},
               {expired, serviceWords, "request failed (409)", "request failed (500)",
                "bad response: ", "couldn't reach the server: "}};
  };
  const std::string reach = "couldn't reach the server: ";
  const std::string remove = "couldn't remove it: ";
  const std::string notYours = "that isn't one of your machines";
  const std::string authorization = "session authorization failed (";
  // The exceptions are in the rows written out. A 409 means an offline machine only for power. An
  // unreadable body with status 200 is still a success for remove and power. The viewer ticket
  // reports a 401 with its status instead of as an expired session.
  const Row rows[] = {
      {"/api/machines",
       {{"cmd", "hosts"}},
       {expired, answered(reach, 403), answered(reach, 409), answered(reach, 500), "bad response: ", reach}},
      {"/api/remove",
       {{"cmd", "removeHost"}, {"deviceId", "alice-attic"}},
       {expired, notYours, answered(remove, 409), answered(remove, 500), "", remove}},
      {"/api/power",
       {{"cmd", "powerHost"}, {"deviceId", "alice-desk"}, {"action", "lock"}},
       {expired, notYours, "that machine is offline", answered("couldn't send that: ", 500), "",
        "couldn't send that: "}},
      fleet("/api/wake", "wake", {{"deviceId", "alice-attic"}}),
      fleet("/api/rename", "rename", {{"deviceId", "alice-desk"}, {"name", "Desk 2"}}),
      fleet("/api/fleet/stats", "stats", json::object()),
      fleet("/api/fleet/search", "search", {{"q", "report"}}),
      fleet("/api/fleet/peek", "peek", {{"deviceIds", {"alice-desk"}}}),
      fleet("/api/fleet/throw", "throw", {{"to", "alice-desk"}, {"url", "https://example.test/"}}),
      fleet("/api/fleet/send", "send", {{"from", "alice-desk"}, {"to", "alice-attic"}, {"path", "/x"}}),
      fleet("/api/watches", "watches", json::object()),
      fleet("/api/watches", "watch", {{"deviceId", "alice-desk"}, {"kind", "idle"}}),
      fleet("/api/disconnect", "disconnect", {{"deviceId", "alice-desk"}}),
      {"/api/viewer-ticket",
       {{"cmd", "openViewer"}, {"deviceId", "alice-desk"}, {"name", "Desk"}},
       {authorization + "401)", serviceWords, authorization + "409)", authorization + "500)",
        "the server returned an unreadable session ticket: ", "couldn't authorize the session: "}},
  };
  for (const Row& row : rows) {
    for (std::size_t column = 0; column < kFaults; ++column) {
      // Copied because the same fault is used against each row, each time with another path.
      json fault = faults[column];
      fault["path"] = row.path;
      SCOPED_TRACE(row.request.dump() + " against " + fault.dump());
      service_->setFault(fault);
      const std::size_t asked = service_->requests(row.path).size();
      const json reply = dispatch(row.request);
      // Shows that the request really met the fault, and that the command neither skipped the call
      // nor repeated it.
      EXPECT_EQ(service_->requests(row.path).size(), asked + 1) << "the endpoint was asked once";

      const std::string& expected = row.replies[column];
      if (expected.empty()) {
        EXPECT_EQ(reply, (json{{"ok", true}}));
      } else {
        // Exactly "ok" and "error", so nothing else slips into a failure reply.
        EXPECT_EQ(reply.size(), 2u) << reply.dump();
        // The default is true, so a reply without "ok" fails too.
        EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
        const std::string error = reply.value("error", "");
        if (expected.ends_with(": ")) {
          EXPECT_TRUE(error.starts_with(expected)) << error;
          // A bare prefix would satisfy the check above, so the text must also go on after it.
          EXPECT_GT(error.size(), expected.size()) << "the description is missing";
        } else {
          EXPECT_EQ(error, expected);
        }
      }
      EXPECT_EQ(reply.dump().find(token), std::string::npos);
      // Holds after the 401 as well: an expired session is reported, but its token is kept until
      // the user signs in again or signs out.
      EXPECT_EQ(holders_.session->state.token, token) << "a failure clears nothing";
      EXPECT_EQ(holders_.session->state.email, kAliceEmail);
      EXPECT_EQ(storedToken(), token);
      EXPECT_EQ(readWholeFile(dataFolder() / "app.json"), appFile);
    }
  }
}

// app.json that can't be written, in three ways. Sign-in and sign-out still answer as they would, the
// record in memory and the keyring carry the session, and what stands in the file's place is left alone;
// a later start reads what the files could keep.
TEST_F(GeneralHandlers, AnUnwritableAppFileLeavesTheSessionInMemoryAndTheKeyring) {
  // The agent "enrols" without writing agent.json, which it could not write either in two of the cases.
  scenario({{"enroll", {{"exitCode", 0}}}, {"run", {{"report", false}}}});
  const json earlier{{"email", "earlier@example.test"}, {"machine_name", "Earlier PC"}};
  const json signedIn{{"email", kAliceEmail}, {"machine_name", "Lab PC"}};
  const json signedOut{{"email", ""}, {"machine_name", ""}};
  const fs::path appFile = dataFolder() / "app.json";
  // The first leaves the folder writable, the second refuses new files in it, and the third leaves
  // no folder at all.
  enum class Spoil { ReadOnlyFile, ReadOnlyFolder, FolderIsAFile };
  struct Case {
    const char* name;
    Spoil spoil;
    json afterSignIn;   // app.json's content; null: there is no app.json
    json afterSignOut;  // the same
    AppState loaded;    // the names a start then reads (the token comes from the keyring)
  };
  const Case cases[] = {
      // The file is replaced whole through a rename, which its own mode does not stop.
      {"read-only app.json", Spoil::ReadOnlyFile, signedIn, signedOut, {kAliceEmail, "Lab PC", ""}},
      {"read-only data folder",
       Spoil::ReadOnlyFolder,
       earlier,
       earlier,
       {"earlier@example.test", "Earlier PC", ""}},
      {"data folder replaced by a file", Spoil::FolderIsAFile, nullptr, nullptr, {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from nothing, whether the one before left a folder or a plain file at this
    // path.
    fs::remove_all(dataFolder());
    // Lives outside the branch because the folder has to stay unwritable through the sign-in and
    // the sign-out. It is let go at the end of the round, so that the next one can clear the
    // folder.
    std::unique_ptr<testing_support::UnwritableFolder> unwritable;
    if (c.spoil == Spoil::FolderIsAFile) {
      std::ofstream(dataFolder()) << "in the way";
    } else {
      fs::create_directories(dataFolder());
      std::ofstream(appFile) << earlier.dump();
      if (c.spoil == Spoil::ReadOnlyFile)
        fs::permissions(appFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      else
        unwritable = std::make_unique<testing_support::UnwritableFolder>(dataFolder());
      // Checks that the obstacle works before relying on it: a new file can be made only where
      // app.json alone is read-only. If the folder still took files, the round would prove
      // nothing.
      ASSERT_EQ(std::ofstream(dataFolder() / "probe").good(), c.spoil == Spoil::ReadOnlyFile);
      fs::remove(dataFolder() / "probe");
    }
    // A null expectation stands for the case without a folder, where the file in its place must
    // keep its content. In the others no "app.json." file may remain, as an unfinished replacement
    // would leave one behind.
    const auto filesShow = [&](const json& expected) {
      if (expected.is_null()) {
        EXPECT_EQ(readWholeFile(dataFolder()), "in the way");
      } else {
        EXPECT_EQ(json::parse(readWholeFile(appFile)), expected);
        for (const auto& entry : fs::directory_iterator(dataFolder()))
          EXPECT_FALSE(entry.path().filename().string().starts_with("app.json."))
              << "left behind: " << entry.path();
      }
    };

    const json in = signIn();
    ASSERT_EQ(in.value("ok", false), true) << in.dump();
    EXPECT_EQ(in.at("status").at("signedIn"), true);
    EXPECT_EQ(in.at("status").at("machineName"), "Lab PC");
    const AppState session = holders_.session->state;
    EXPECT_EQ(session.email, kAliceEmail);
    EXPECT_EQ(session.machine_name, "Lab PC");
    // Asserted before the searches below, since an empty text is found in any string.
    ASSERT_FALSE(session.token.empty());
    EXPECT_EQ(storedToken(), session.token);
    EXPECT_EQ(in.dump().find(session.token), std::string::npos);
    filesShow(c.afterSignIn);
    EXPECT_EQ(filesHolding(session.token), std::vector<std::string>{});
    EXPECT_EQ(filesHolding(kAlicePassword), std::vector<std::string>{});

    // Reads the session as a later start would, the names from app.json and the token from the
    // keyring. With the read-only folder the two differ: the names are the earlier ones, while the
    // token is the one just stored.
    const AppState loaded = loadAccountSession();
    EXPECT_EQ(loaded.email, c.loaded.email);
    EXPECT_EQ(loaded.machine_name, c.loaded.machine_name);
    EXPECT_EQ(loaded.token, session.token);

    EXPECT_EQ(dispatch({{"cmd", "signOut"}}), (json{{"ok", true}, {"maydayStopping", false}}));
    EXPECT_EQ(holders_.session->state.email, "");
    EXPECT_EQ(holders_.session->state.token, "");
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_FALSE(holders_.agent->child.has_value());
    // Where the folder can't be written, app.json still shows the earlier names after the
    // sign-out. Only the memory and the keyring were cleared.
    filesShow(c.afterSignOut);
    unwritable.reset();
  }
}

TEST_F(GeneralHandlers, SigningInKeepsALiveAgentAndSigningOutTwiceSucceeds) {
  // startAgent needs neither a sign-in nor an enrolment, so an agent is already running when the
  // sign-in comes.
  ASSERT_EQ(dispatch({{"cmd", "startAgent"}}), (json{{"ok", true}}));
  const int before = agentPid();
  ASSERT_EQ(signIn().value("ok", false), true);
  EXPECT_EQ(agentPid(), before) << "the running agent is not restarted";

  // The second round signs out with no session, credential or agent left, and must give the same
  // reply and the same state.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(dispatch({{"cmd", "signOut"}}), (json{{"ok", true}, {"maydayStopping", false}}));
    const json after = status();
    EXPECT_EQ(after.at("signedIn"), false);
    EXPECT_EQ(after.at("agentRunning"), false);
    EXPECT_EQ(after.at("enrolled"), true) << "agent.json stays";
    EXPECT_EQ(after.at("email"), "");
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(json::parse(readWholeFile(dataFolder() / "app.json")),
              (json{{"email", ""}, {"machine_name", ""}}));
  }
  // Signal 0 only asks whether the process exists, so this also shows that the stopped agent was
  // reaped.
  EXPECT_NE(kill(before, 0), 0) << "the agent was stopped";
}

TEST_F(GeneralHandlers, StatusNamesTheEnrolledPcAndReportsARemoval) {
  // Only the machine name is set, to show where status takes it from: the session as long as there
  // is no agent.json, and the name in that file afterwards.
  holders_.session->state = AppState{"", "Session Name", ""};
  json current = status();
  EXPECT_EQ(current.at("enrolled"), false);
  EXPECT_EQ(current.at("machineName"), "Session Name");

  writeAgentFile({{"device_id", "gone-device"}, {"name", "Enrolled Name"}});
  current = status();
  EXPECT_EQ(current.at("enrolled"), true);
  EXPECT_EQ(current.at("machineName"), "Enrolled Name");

  // The agent reports a device the service no longer knows, hears 410 and prints the removal marker.
  ASSERT_EQ(dispatch({{"cmd", "startAgent"}}), (json{{"ok", true}}));
  ASSERT_TRUE(eventually([&] { return holders_.agent->removedFromAccount.load(); }));
  current = status();
  EXPECT_EQ(current.at("enrolled"), false);
  // The process itself is still alive, as the unchanged id further down shows. After a removal the
  // status reports it as not running all the same.
  EXPECT_EQ(current.at("agentRunning"), false);
  EXPECT_EQ(current.at("error"), kRemovedMessage);
  EXPECT_EQ(current.at("machineName"), "Enrolled Name");

  // Starting again doesn't clear the removal while the agent lives. It takes a stop followed by a
  // start, which the rest of the test goes through.
  const int removedAgent = agentPid();
  ASSERT_EQ(dispatch({{"cmd", "startAgent"}}), (json{{"ok", true}}));
  EXPECT_EQ(agentPid(), removedAgent) << "the live agent is kept";
  EXPECT_EQ(status().at("error"), kRemovedMessage) << "and the removal with it";

  ASSERT_EQ(dispatch({{"cmd", "stopAgent"}}), (json{{"ok", true}}));
  // agent.json still names the device the service doesn't know. An agent that reported would be
  // told of the removal again, so the new one is kept from reporting.
  scenario({{"run", {{"report", false}}}});
  ASSERT_EQ(dispatch({{"cmd", "startAgent"}}), (json{{"ok", true}}));
  current = status();
  // Enrolled again although the service was not asked: agent.json was there all along, and only
  // the removal flag had hidden it.
  EXPECT_EQ(current.at("enrolled"), true);
  EXPECT_EQ(current.at("agentRunning"), true);
  EXPECT_EQ(current.at("error"), "");
}

TEST_F(GeneralHandlers, ASignInAfterARemovalRunsAFreshAgentAndClearsTheNotice) {
  writeAgentFile({{"device_id", "gone-device"}, {"name", "Enrolled Name"}});
  ASSERT_EQ(dispatch({{"cmd", "startAgent"}}), (json{{"ok", true}}));
  ASSERT_TRUE(eventually([&] { return holders_.agent->removedFromAccount.load(); }));
  const int removedAgent = agentPid();

  const json reply = signIn();
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  EXPECT_EQ(reply.at("status").at("error"), "");
  EXPECT_EQ(reply.at("status").at("enrolled"), true);
  EXPECT_EQ(reply.at("status").at("agentRunning"), true);
  // The flag makes the difference: a sign-in keeps a healthy running agent, but it replaces one
  // that saw the removal, which startAgent alone would keep.
  EXPECT_NE(agentPid(), removedAgent) << "the agent that lost its enrolment is replaced";
  // The new agent reports the enrolment just made, which the service knows.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Asked again after the pause, because a notice that must not come back can't be polled for. The
  // agent needs time to have reported at least once.
  EXPECT_EQ(status().at("error"), "");
}

TEST_F(GeneralHandlers, AgentThatRunsOutShowsAsStopped) {
  scenario({{"run", {{"report", false}, {"exitAfterMs", 0}, {"exitCode", 1}}}});
  // The reply says only that the agent was started. That it ended at once shows up in the status
  // later, hence the poll.
  ASSERT_EQ(dispatch({{"cmd", "startAgent"}}), (json{{"ok", true}}));
  ASSERT_TRUE(eventually([&] { return status().at("agentRunning") == false; }));
  // Stopping an agent that has already ended is a success, not an error.
  EXPECT_EQ(dispatch({{"cmd", "stopAgent"}}), (json{{"ok", true}}));
}

TEST_F(GeneralHandlers, SetAutostartRepliesWithTheEntrysRealState) {
  EXPECT_EQ(dispatch({{"cmd", "setAutostart"}, {"on", true}}), (json{{"ok", true}, {"autostart", true}}));
  EXPECT_EQ(status().at("autostart"), true);
  EXPECT_EQ(dispatch({{"cmd", "setAutostart"}, {"on", false}}), (json{{"ok", true}, {"autostart", false}}));
  // Switching off what is already off succeeds as well and reports the same state.
  EXPECT_EQ(dispatch({{"cmd", "setAutostart"}, {"on", false}}), (json{{"ok", true}, {"autostart", false}}));
}

}  // namespace
}  // namespace hx
