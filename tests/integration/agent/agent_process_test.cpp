// The unattended agent started for real: the hx-agent stand-in beside this test executable, scripted
// through a scenario file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "agent/agent_control.h"
#include "agent/start_agent_at_launch.h"
#include "scratch_home.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::eventually;
using testing_support::readWholeFile;

// Splits the text of /proc files such as cmdline and environ, where a NUL ends each item. An item
// counts only once its NUL is found, so text after the last NUL is dropped and an empty input
// gives an empty list: "hx-agent\0run\0" gives two items.
std::vector<std::string> nulSeparated(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    items.push_back(text.substr(start, end - start));
  return items;
}

// start() and alive() take agent_.lock themselves, so the tests call them only outside their own
// guard scopes and use isAgentAlive() directly inside one.
class AgentProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // A child receives its environment when it starts, so these must be set before the first
    // start().
    setenv("HX_DEV_AGENT_REPORT_MS", "100", 1);
    setenv("HX_DEV_AGENT_EXIT_WITH_PARENT", "1", 1);
  }
  // Runs after a failed assertion too, so no agent outlives its test. A record that is already
  // empty is accepted.
  void TearDown() override {
    std::lock_guard guard(agent_.lock);
    terminateAgent(agent_);
  }

  // The agent's run mode prints these lines at these times and does not contact any service.
  void script(const json& run) {
    const fs::path path = home_.root() / "scenario.json";
    // The scenario is copied so that "report" can be forced to false, whatever the caller passed.
    json withoutReports = run;
    withoutReports["report"] = false;
    testing_support::writeWholeFile(path, json{{"run", withoutReports}}.dump());
    setenv("HX_DEV_AGENT_SCENARIO", path.c_str(), 1);
  }

  // Returns the process id of the recorded agent, or -1 when there is none. The lock is held from
  // the start to the reading of the id. started.error() is evaluated only when the check fails.
  int start() {
    std::lock_guard guard(agent_.lock);
    auto started = ensureAgentRunning(agent_);
    EXPECT_TRUE(started.has_value()) << started.error();
    return agent_.child ? agent_.child->processId() : -1;
  }

  bool alive() {
    std::lock_guard guard(agent_.lock);
    return isAgentAlive(agent_);
  }

  // Declared before agent_, so the scratch home is destroyed after the record.
  testing_support::ScratchHome home_{"agent-process"};
  AgentProcessHolder agent_;
};

TEST_F(AgentProcess, StartsOnceAndPassesTheModeAndTheEnvironment) {
  script({{"lines", json::array()}});
  const int first = start();
  ASSERT_GT(first, 0);
  EXPECT_TRUE(alive());
  EXPECT_EQ(start(), first) << "a live agent is not started again";

  // The kernel fills in the new program's arguments a moment after the start call returns.
  const std::string cmdline = "/proc/" + std::to_string(first) + "/cmdline";
  ASSERT_TRUE(eventually([&] { return !readWholeFile(cmdline).empty(); }));
  const auto arguments = nulSeparated(readWholeFile(cmdline));
  // The size is asserted before the two items are indexed.
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(fs::path(arguments[0]).filename(), "hx-agent");
  EXPECT_EQ(arguments[1], "run");

  const auto environment = nulSeparated(readWholeFile("/proc/" + std::to_string(first) + "/environ"));
  const std::set<std::string> entries(environment.begin(), environment.end());
  EXPECT_TRUE(entries.contains("HX_APP_VERSION=0.14.7"));
  EXPECT_TRUE(entries.contains("HX_APP_BUILD=202608101207"));
  EXPECT_TRUE(entries.contains("HX_PARENT_PID=" + std::to_string(getpid())));
  EXPECT_TRUE(entries.contains(std::string("XDG_CONFIG_HOME=") + getenv("XDG_CONFIG_HOME")))
      << "the rest of the environment is inherited";
}

TEST_F(AgentProcess, InheritsNoDescriptorBeyondItsStandardStreams) {
  // Descriptors opened without close-on-exec, as a careless library might.
  const int leakyFile = open("/dev/null", O_RDONLY);
  int leakyPipe[2];
  ASSERT_EQ(pipe(leakyPipe), 0);
  script({{"lines", json::array()}});
  const int pid = start();
  ASSERT_GT(pid, 0);
  // The agent may open files of its own; none of its descriptors may be one of ours, including the read end
  // of its output pipe.
  std::set<std::string> ours;
  // Descriptors are compared by link target, not by number: a pipe shows the same "pipe:[inode]"
  // in both processes under whatever number it has. The set is collected after start(), so that it
  // includes our end of the agent's output pipe.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = fs::read_symlink(entry.path(), error);
    if (!error)
      ours.insert(target.string());
  }
  // Without this, an empty or unreadable listing would let the comparison below pass with nothing
  // to compare.
  ASSERT_TRUE(ours.contains("/dev/null"));
  bool sawStandardStreams = false;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    const int number = std::stoi(entry.path().filename().string());
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    // Streams 0 to 2 are set up on purpose and may share a target with ours, so they are left out.
    // Seeing number 1 proves that the agent's descriptors could be listed at all.
    if (number <= 2) {
      sawStandardStreams = sawStandardStreams || number == 1;
      continue;
    }
    EXPECT_FALSE(ours.contains(target)) << "descriptor " << number << " is ours: " << target;
  }
  EXPECT_TRUE(sawStandardStreams);
  close(leakyFile);
  close(leakyPipe[0]);
  close(leakyPipe[1]);
}

TEST_F(AgentProcess, RemovalMarkerHoldsUntilANewAgentIsStarted) {
  script({{"lines", {{{"afterMs", 0}, {"text", "status: HX_ENROLL_REQUIRED (device removed)"}}}}});
  const int first = start();
  ASSERT_TRUE(eventually([&] { return agent_.removedFromAccount.load(); }));
  EXPECT_TRUE(alive());

  EXPECT_EQ(start(), first) << "the live agent is kept";
  EXPECT_TRUE(agent_.removedFromAccount) << "and the flag with it";

  // Killed from outside rather than through terminateAgent(), so the record still holds the ended
  // child when start() is called again.
  kill(first, SIGKILL);
  ASSERT_TRUE(eventually([&] { return !alive(); }));
  // Replaced before the second start: the first scenario would print the marker again and set the
  // flag anew.
  script({{"lines", json::array()}});
  const int second = start();
  EXPECT_NE(second, first);
  EXPECT_FALSE(agent_.removedFromAccount);
  EXPECT_TRUE(alive());
}

// A line the reader rejects (invalid UTF-8, or past the length limit) is skipped: the reader reads on, so
// the agent's later lines still count and its writes find a reader.
TEST_F(AgentProcess, ReadsOnPastRejectedLinesAndTheAgentLivesOn) {
  // The first two lines are the rejected ones, and the marker at 200 ms can set the flag only if
  // the reader got past both. The loop then adds a line every 250 ms, from 300 to 4800.
  json lines = {{{"afterMs", 0}, {"text", "bad byte: "}, {"hex", "ff"}},
                {{"afterMs", 100}, {"text", std::string(20000, 'x')}},
                {{"afterMs", 200}, {"text", "HX_ENROLL_REQUIRED"}}};
  for (int afterMs = 300; afterMs <= 5000; afterMs += 250)
    lines.push_back({{"afterMs", afterMs}, {"text", "still here"}});
  script({{"lines", lines}});
  const auto started = std::chrono::steady_clock::now();
  ASSERT_GT(start(), 0);
  EXPECT_TRUE(eventually([&] { return agent_.removedFromAccount.load(); }, std::chrono::seconds(5)));
  // Counted from before the start, 5500 ms leaves 700 ms after the last scripted line. A write to
  // a pipe without a reader raises SIGPIPE, which by default ends the writer, so a reader that
  // gave up would show here.
  std::this_thread::sleep_until(started + std::chrono::milliseconds(5500));
  EXPECT_TRUE(alive()) << "the agent ended while writing after a rejected line";
}

TEST_F(AgentProcess, TerminateKillsAndEmptiesTheRecord) {
  {
    // The scope releases the lock before start() takes it.
    std::lock_guard guard(agent_.lock);
    terminateAgent(agent_);  // an empty record: nothing happens
    EXPECT_FALSE(agent_.child.has_value());
  }
  script({{"lines", json::array()}});
  const int pid = start();
  {
    std::lock_guard guard(agent_.lock);
    terminateAgent(agent_);
    EXPECT_FALSE(agent_.child.has_value());
    EXPECT_FALSE(isAgentAlive(agent_));
  }
  // Signal 0 delivers nothing and only asks whether the process exists. A killed but unreaped
  // process still exists, so a failure here proves the reaping as well.
  EXPECT_NE(kill(pid, 0), 0) << "the process has ended and was reaped";
}

TEST_F(AgentProcess, AnAgentThatEndedStaysRecordedUntilStopped) {
  script({{"exitAfterMs", 0}, {"exitCode", 4}});
  start();
  ASSERT_TRUE(eventually([&] { return !alive(); }));
  // Held to the end of the test, so only calls that expect the lock to be held follow. TearDown
  // takes it again after the body has returned.
  std::lock_guard guard(agent_.lock);
  EXPECT_TRUE(agent_.child.has_value());
  terminateAgent(agent_);
  EXPECT_FALSE(agent_.child.has_value());
}

TEST_F(AgentProcess, StartUpRunsTheAgentOnlyWhenSignedInOrEnrolled) {
  script({{"lines", json::array()}});
  const fs::path data = home_.halvexFolder();
  struct Case {
    const char* name;
    std::string email;
    std::optional<json> agentFile;
    bool started;
  };
  // Either an email or a non-empty device_id is enough. The second row shows that agent.json alone
  // is not, when its device_id is empty.
  const Case cases[] = {
      {"neither", "", std::nullopt, false},
      {"enrolled without a device id", "", json{{"device_id", ""}, {"name", "PC"}}, false},
      {"enrolled", "", json{{"device_id", "d-1"}, {"name", "PC"}}, true},
      {"signed in only", "someone@example.test", std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Otherwise the agent.json of one case would enrol the next.
    fs::remove_all(data);
    if (c.agentFile) {
      fs::create_directories(data);
      std::ofstream(data / "agent.json") << c.agentFile->dump();
    }
    AccountSessionHolder session;
    session.state.email = c.email;
    // A record of its own for each case, so that an agent from an earlier row can't pass for this
    // row's.
    AgentProcessHolder agent;
    startAgentIfSignedInOrEnrolled(session, agent);
    std::lock_guard guard(agent.lock);
    EXPECT_EQ(isAgentAlive(agent), c.started) << c.name;
    terminateAgent(agent);
  }
}

}  // namespace
}  // namespace hx
