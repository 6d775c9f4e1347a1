// halvex-bridge as a whole on Linux, with the development service, the hx-agent stand-in and a real keyring:
// an agent that fails in its POSIX ways, a stopped service, the default handler of the home page.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge_lines.h"
#include "dev_service.h"
#include "platform/child_process.h"
#include "platform/credential_store.h"
#include "process_list.h"
#include "run_program.h"
#include "scratch_home.h"
#include "service/account_session.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::DevService;
using testing_support::replyLines;
using testing_support::requestLines;
using testing_support::runProgram;

class HalvexBridgeAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HX_DEV_AGENT_REPORT_MS", "100", 1);
    setenv("HX_DEV_AGENT_EXIT_WITH_PARENT", "1", 1);
    unsetenv("HX_DEV_AGENT_SCENARIO");
  }

  testing_support::ScratchHome home_{"bridge-agent"};
};

TEST_F(HalvexBridgeAgent, SignInAgainstAStoppedServiceFailsWithTheAgentsWords) {
  const auto run = runProgram(HALVEX_BRIDGE_PATH, {},
                              requestLines({{{"id", 1},
                                             {"cmd", "signIn"},
                                             {"email", testing_support::kAliceEmail},
                                             {"password", testing_support::kAlicePassword},
                                             {"name", "Lab PC"}},
                                            {{"id", 2}, {"cmd", "status"}}}));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto got = replyLines(run.out);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].value("ok", true), false);
  EXPECT_TRUE(got[0].value("error", "").starts_with("couldn't reach the Halvex service: ")) << got[0].dump();
  EXPECT_EQ(got[1].at("status").at("signedIn"), false);
  EXPECT_EQ(got[1].at("status").at("agentRunning"), false);
}

// A copy of halvex-bridge in a folder of its own, with whatever hx-agent the test puts beside it (or none
// anywhere: PATH is that folder alone). Its input stays open, so a test can ask, look and ask again; its
// standard error goes to a file.
class LoneBridge {
 public:
  LoneBridge(const fs::path& folder, const fs::path& errorFile) {
    fs::create_directories(folder);
    fs::copy_file(HALVEX_BRIDGE_PATH, folder / "halvex-bridge", fs::copy_options::overwrite_existing);
    const std::string path = getenv("PATH");
    setenv("PATH", folder.c_str(), 1);
    auto started = platform::startProcess(
        {.program = "/bin/sh",
         .arguments = {"-c", R"(exec "$0" 2>"$1")", (folder / "halvex-bridge").string(), errorFile.string()},
         .environmentAdditions = {},
         .pipeInput = true,
         .pipeOutput = true});
    setenv("PATH", path.c_str(), 1);
    if (!started)
      throw std::runtime_error("halvex-bridge did not start: " + started.error());
    child_.emplace(std::move(*started));
  }

  // The reply to the request; null when the bridge ended first.
  json ask(const json& request) {
    if (!child_->input.writeAll(request.dump() + "\n"))
      return nullptr;
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        json reply = json::parse(pending_.substr(0, end), nullptr, false);
        pending_.erase(0, end + 1);
        return reply;
      }
      char buffer[4096];
      const auto got = child_->output.read(buffer);
      if (!got || *got == 0)
        return nullptr;
      pending_.append(buffer, *got);
    }
  }

  // Asks until the check holds or ten seconds have passed; the last reply.
  json askUntil(const json& request, const std::function<bool(const json&)>& check) {
    json reply;
    testing_support::eventually([&] { return check(reply = ask(request)); }, std::chrono::seconds(10));
    return reply;
  }

  // Ends the input; the bridge's exit status once it has answered everything and ended.
  int finish() {
    child_->input.close();
    char buffer[4096];
    for (auto got = child_->output.read(buffer); got && *got > 0; got = child_->output.read(buffer))
      pending_.append(buffer, *got);
    return child_->wait().value_or(-1);
  }

 private:
  std::optional<platform::ChildProcess> child_;
  std::string pending_;
};

// The agent executable missing, not executable, or ending at once, through every command that starts it.
// The messages carry the system's words; nothing is stored, and the bridge itself goes on answering.
TEST_F(HalvexBridgeAgent, AnAgentThatIsMissingUnrunnableOrEndsAtOnceGetsItsMessage) {
  const std::string endedMessage =
      "Quick Support ended before safe revocation was confirmed. Unattended access remains paused.";
  struct Case {
    const char* name;
    std::optional<std::string> agent;  // the file beside the bridge; none: no hx-agent anywhere
    fs::perms mode;
    json startAgent;
    std::string signInError;
    std::string maydayError;  // empty: the start succeeds, and the attempt then ends at once
  };
  const Case cases[] = {
      {"missing", std::nullopt, fs::perms::none,
       json{{"ok", false}, {"error", "couldn't start hx-agent: No such file or directory"}},
       "couldn't run hx-agent: No such file or directory",
       "couldn't start hx-agent for Quick Support: No such file or directory"},
      {"not executable", "#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write,
       json{{"ok", false}, {"error", "couldn't start hx-agent: Permission denied"}},
       "couldn't run hx-agent: Permission denied",
       "couldn't start hx-agent for Quick Support: Permission denied"},
      {"ends at once", "#!/bin/sh\necho '  hx-agent: this PC cannot run the agent' >&2\nexit 3\n",
       fs::perms::owner_all, json{{"ok", true}}, "hx-agent: this PC cannot run the agent", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = home_.root() / "alone";
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.agent) {
      testing_support::writeWholeFile(folder / "hx-agent", *c.agent);
      fs::permissions(folder / "hx-agent", c.mode);
    }
    const fs::path errors = home_.root() / "bridge-errors.txt";
    LoneBridge bridge(folder, errors);
    std::vector<json> seen;
    const auto ask = [&](const json& request) { return seen.emplace_back(bridge.ask(request)); };

    json startAgent = c.startAgent;
    startAgent["id"] = 1;
    EXPECT_EQ(ask({{"id", 1}, {"cmd", "startAgent"}}), startAgent);
    const json stopped = bridge.askUntil({{"id", 2}, {"cmd", "status"}}, [](const json& reply) {
      return reply["status"]["agentRunning"] == false;
    });
    EXPECT_EQ(stopped["status"]["agentRunning"], false);

    const json signIn = ask({{"id", 3},
                             {"cmd", "signIn"},
                             {"email", testing_support::kAliceEmail},
                             {"password", testing_support::kAlicePassword},
                             {"name", "Lab PC"}});
    EXPECT_EQ(signIn.size(), 3u) << signIn.dump();
    EXPECT_EQ(signIn.value("ok", true), false);
    const std::string signInError = signIn.value("error", "");
    // An agent that ends before reading its input may be gone before the password is written to it; that
    // is a failed hand-over, with the system's words, rather than the agent's own.
    if (c.maydayError.empty() && signInError.starts_with("couldn't run hx-agent: ")) {
      EXPECT_EQ(signInError, "couldn't run hx-agent: Broken pipe");
    } else {
      EXPECT_EQ(signInError, c.signInError);
    }

    const json start = ask({{"id", 4}, {"cmd", "startMayday"}, {"access", "view"}});
    if (c.maydayError.empty()) {
      ASSERT_EQ(start.value("ok", false), true) << start.dump();
      EXPECT_EQ(start["status"]["phase"], "starting");
      const json ended = bridge.askUntil({{"id", 5}, {"cmd", "maydayStatus"}}, [](const json& reply) {
        return reply["status"]["phase"] == "error";
      });
      EXPECT_EQ(ended["status"]["message"], endedMessage);
      EXPECT_EQ(ended["status"]["running"], false);
    } else {
      EXPECT_EQ(start, (json{{"id", 4}, {"ok", false}, {"error", c.maydayError}}));
      EXPECT_EQ(ask({{"id", 5}, {"cmd", "maydayStatus"}})["status"]["phase"], "");
    }

    const json after = ask({{"id", 6}, {"cmd", "status"}})["status"];
    EXPECT_EQ(after["signedIn"], false);
    EXPECT_EQ(after["enrolled"], false);
    EXPECT_EQ(after["agentRunning"], false);
    EXPECT_EQ(bridge.finish(), 0) << "the bridge ends normally once its input has ended";
    EXPECT_EQ(json::parse(testing_support::readWholeFile(home_.halvexFolder() / "app.json")),
              (json{{"email", ""}, {"machine_name", ""}}));
    EXPECT_EQ(platform::systemCredentialStore().read(kAccountCredentialTarget), std::nullopt);
    for (const json& reply : seen)
      EXPECT_EQ(reply.dump().find(testing_support::kAlicePassword), std::string::npos) << reply.dump();
    EXPECT_EQ(testing_support::readWholeFile(errors).find(testing_support::kAlicePassword),
              std::string::npos);
  }
}

// The agent enrols, then can no longer be started: the sign-in fails with the start's message, and the
// session it stored stays, with its token in the keyring.
TEST_F(HalvexBridgeAgent, AnAgentThatCannotRunAfterEnrollingLeavesTheSessionStored) {
  DevService service;
  const fs::path folder = home_.root() / "alone";
  fs::create_directories(folder);
  testing_support::writeWholeFile(
      folder / "hx-agent",
      "#!/bin/sh\nif [ \"$1\" = enroll ]; then read -r line; /bin/chmod a-x \"$0\"; exit 0; fi\nexit 1\n");
  fs::permissions(folder / "hx-agent", fs::perms::owner_all);
  const fs::path errors = home_.root() / "bridge-errors.txt";
  LoneBridge bridge(folder, errors);
  EXPECT_EQ(bridge.ask({{"id", 1},
                        {"cmd", "signIn"},
                        {"email", testing_support::kAliceEmail},
                        {"password", testing_support::kAlicePassword},
                        {"name", "Lab PC"}}),
            (json{{"id", 1}, {"ok", false}, {"error", "couldn't start hx-agent: Permission denied"}}));
  const json status = bridge.ask({{"id", 2}, {"cmd", "status"}})["status"];
  EXPECT_EQ(status["signedIn"], true);
  EXPECT_EQ(status["email"], testing_support::kAliceEmail);
  EXPECT_EQ(status["agentRunning"], false);
  EXPECT_EQ(bridge.finish(), 0);

  EXPECT_EQ(json::parse(testing_support::readWholeFile(home_.halvexFolder() / "app.json")),
            (json{{"email", testing_support::kAliceEmail}, {"machine_name", "Lab PC"}}));
  const auto token = platform::systemCredentialStore().read(kAccountCredentialTarget);
  ASSERT_TRUE(token.has_value());
  EXPECT_FALSE(token->empty());
  EXPECT_EQ(testing_support::readWholeFile(errors).find(*token), std::string::npos);
  platform::systemCredentialStore().remove(kAccountCredentialTarget);
}

// Quitting does not stop the agent, and the agent does not die of the pipe that nobody reads any more: it
// is started with SIGPIPE ignored, and the stand-in takes a failed write as nobody listening.
TEST_F(HalvexBridgeAgent, TheAgentOutlivesTheProgramAndWritesOnWithNobodyReading) {
  unsetenv("HX_DEV_AGENT_EXIT_WITH_PARENT");
  const fs::path folder = home_.root() / "alone";
  fs::create_directories(folder);
  fs::copy_file(fs::path(HALVEX_BRIDGE_PATH).parent_path() / "hx-agent", folder / "hx-agent");
  json lines = json::array();
  for (int afterMs = 1000; afterMs <= 5000; afterMs += 250)
    lines.push_back({{"afterMs", afterMs}, {"text", "still here"}});
  const fs::path scenario = home_.root() / "scenario.json";
  // It ends by itself in the end, should this test fail before it can stop it.
  testing_support::writeWholeFile(
      scenario, json{{"run", {{"report", false}, {"lines", lines}, {"exitAfterMs", 20000}}}}.dump());
  setenv("HX_DEV_AGENT_SCENARIO", scenario.c_str(), 1);

  LoneBridge bridge(folder, home_.root() / "bridge-errors.txt");
  EXPECT_EQ(bridge.ask({{"id", 1}, {"cmd", "startAgent"}}), (json{{"id", 1}, {"ok", true}}));
  EXPECT_EQ(bridge.finish(), 0);
  const auto quit = std::chrono::steady_clock::now();
  const std::string entry = "HX_DEV_AGENT_SCENARIO=" + scenario.string();
  const auto agents = testing_support::processesWithEnvironmentEntry(entry);
  ASSERT_EQ(agents.size(), 1u) << "no agent runs";

  // Its lines from the first second on all find the pipe's reader gone.
  std::this_thread::sleep_until(quit + std::chrono::milliseconds(5500));
  EXPECT_EQ(testing_support::processesWithEnvironmentEntry(entry), agents)
      << "the agent ended once nobody read its output";
  kill(agents.front(), SIGKILL);
}

TEST_F(HalvexBridgeAgent, OpenHomeUsesTheDefaultHandlerOrSaysWhyNot) {
  // A browser of our own, registered as the default for https, that writes down what it was given.
  const fs::path applications = home_.dataHome() / "applications";
  fs::create_directories(applications);
  const fs::path opened = home_.root() / "opened.txt";
  const fs::path browser = home_.root() / "browser.sh";
  testing_support::writeWholeFile(browser, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
  fs::permissions(browser, fs::perms::owner_all);
  std::ofstream(applications / "test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Browser\n"
      << "Exec=" << browser.string() << " %u\n"
      << "MimeType=x-scheme-handler/https;\n";
  setenv("XDG_DATA_DIRS", (home_.root() / "none").c_str(), 1);

  const auto unhandled = runProgram(HALVEX_BRIDGE_PATH, {}, requestLines({{{"id", 1}, {"cmd", "openHome"}}}));
  const json failed = replyLines(unhandled.out).at(0);
  EXPECT_EQ(failed.value("ok", true), false);
  const std::string prefix = "couldn't open the Halvex home page: ";
  EXPECT_TRUE(failed.value("error", "").starts_with(prefix)) << failed.dump();
  EXPECT_GT(failed.value("error", "").size(), prefix.size()) << "the system's own words follow";

  std::ofstream(home_.configHome() / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n";
  const auto handled = runProgram(HALVEX_BRIDGE_PATH, {}, requestLines({{{"id", 1}, {"cmd", "openHome"}}}));
  EXPECT_EQ(replyLines(handled.out).at(0), (json{{"id", 1}, {"ok", true}}));
  std::string seen;
  for (int i = 0; i < 500 && seen.empty(); ++i) {
    std::ifstream file(opened);
    seen.assign(std::istreambuf_iterator<char>(file), {});
    if (seen.empty())
      usleep(10'000);
  }
  EXPECT_EQ(seen, HALVEX_HOME_PAGE);
}

}  // namespace
}  // namespace hx
