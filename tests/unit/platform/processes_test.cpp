// Starting children through the platform layer, written once for both systems: on Linux with posix_spawn,
// on Windows with CreateProcessW under Wine. The children are the platform probe and the stand-in agent.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/platform_names.h"
#include "scratch_home.h"
#include "stray_pipe.h"

namespace hx::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Test programs lie beside this one, with the same file name ending (".exe" on Windows).
std::string besideThisTest(const std::string& name) {
  const fs::path own = ownExecutablePath().value();
  return (own.parent_path() / (name + own.extension().string())).string();
}

std::string probe() {
  return besideThisTest("platform_probe");
}

std::string agent() {
  return (fs::path(ownExecutablePath().value()).parent_path() / std::string(agentFileName())).string();
}

void setVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

struct Finished {
  int status = -1;
  std::string output;
  std::string errors;
};

// Reads both streams and waits, but never longer than the limit: a child that never ends is killed and
// the test fails, instead of the whole run hanging.
Finished finishWithin(ChildProcess& child, std::chrono::seconds limit = std::chrono::seconds(30)) {
  Finished finished;
  auto ending = std::async(std::launch::async, [&] {
    (void)readBothToEnd(child.output, child.error, finished.output, finished.errors);
    return child.wait();
  });
  if (ending.wait_for(limit) != std::future_status::ready) {
    child.kill();
    ADD_FAILURE() << "the child did not end in time";
  }
  const auto status = ending.get();
  finished.status = status.value_or(-1);
  return finished;
}

Result<ChildProcess> startPiped(const std::string& program, std::vector<std::string> arguments,
                                std::vector<std::pair<std::string, std::string>> environment = {}) {
  return startProcess({.program = program,
                       .arguments = std::move(arguments),
                       .environmentAdditions = std::move(environment),
                       .pipeInput = true,
                       .pipeOutput = true,
                       .pipeError = true});
}

TEST(ChildArguments, EveryArgumentArrivesExactlyAsGiven) {
  const std::vector<std::string> arguments = {
      "plain",
      "two words",
      "",
      "quote\"inside",
      "trailing\\",
      "back\\\\slashes\\\" then quote",
      "tab\there",
      "\xc3\xbc"
      "n"
      "\xc3\xaf"
      "c"
      "\xc3\xb8"
      "d"
      "\xc3\xa9 \xe2\x82\xac",
      "%PATH% $HOME",
      "a\\\\b c\\\\",
      "\\\\server\\share\\",
      "\"",
  };
  std::vector<std::string> withMode{"args"};
  withMode.insert(withMode.end(), arguments.begin(), arguments.end());
  auto child = startPiped(probe(), withMode);
  ASSERT_TRUE(child) << child.error();
  child->input.close();
  const Finished finished = finishWithin(*child);
  ASSERT_EQ(finished.status, 0) << finished.errors;
  EXPECT_EQ(json::parse(finished.output), json(arguments));
}

// The installer is started and left to run; on Windows through the shell, so that it may ask for elevation.
TEST(InstallerStart, ArgumentsArriveAsGivenAndAMissingProgramIsAFailure) {
  const fs::path record =
      fs::temp_directory_path() / ("hx-installer-args-" + std::to_string(std::random_device()()));
  const std::vector<std::string> arguments = {"/VERYSILENT", "two words", "quote\"inside", "trailing\\", ""};
  std::vector<std::string> withMode{"record", record.string()};
  withMode.insert(withMode.end(), arguments.begin(), arguments.end());
  ASSERT_TRUE(startInstaller(probe(), withMode));
  std::string written;
  for (int wait = 0; wait < 300 && written.empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(record, std::ios::binary);
    written.assign(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove(record);
  ASSERT_FALSE(written.empty()) << "the installer did not run";
  EXPECT_EQ(json::parse(written), json(arguments));

  const auto missing = startInstaller((fs::temp_directory_path() / "hx-no-such-installer.exe").string(), {});
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

TEST(ChildEnvironment, AnAddedVariableReplacesTheInheritedOne) {
  setVariable("HX_PROBE_VARIABLE", "inherited");
  struct Case {
    std::vector<std::pair<std::string, std::string>> additions;
    const char* seen;
  };
  const Case cases[] = {
      {{}, "inherited"},
      {{{"HX_PROBE_VARIABLE", "added"}}, "added"},
      {{{"HX_OTHER", "x"}, {"HX_PROBE_VARIABLE", "last"}}, "last"},
  };
  for (const Case& c : cases) {
    auto child = startPiped(probe(), {"env", "HX_PROBE_VARIABLE"}, c.additions);
    ASSERT_TRUE(child) << child.error();
    child->input.close();
    const Finished finished = finishWithin(*child);
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(finished.output, c.seen);
  }
}

TEST(ChildPipes, BothStreamsAreReadToTheirEndsAtOnce) {
  constexpr std::size_t kEach = 4 * 1024 * 1024;  // far more than a pipe holds
  auto child = startPiped(probe(), {"flood", std::to_string(kEach)});
  ASSERT_TRUE(child) << child.error();
  child->input.close();
  const Finished finished = finishWithin(*child);
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.output.size(), kEach);
  EXPECT_EQ(finished.errors.size(), kEach);
}

TEST(ChildStatus, ExitCodesKillingAndAMissingProgram) {
  auto exits = startPiped(probe(), {"exit", "3"});
  ASSERT_TRUE(exits) << exits.error();
  EXPECT_EQ(finishWithin(*exits).status, 3);
  EXPECT_TRUE(exits->hasEnded());

  auto sleeper = startPiped(probe(), {"sleep"});
  ASSERT_TRUE(sleeper) << sleeper.error();
  EXPECT_FALSE(sleeper->hasEnded());
  sleeper->kill();
  const auto killed = sleeper->wait();
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_NE(*killed, 0);
  EXPECT_TRUE(sleeper->hasEnded());

  const auto missing = startPiped(besideThisTest("no-such-program"), {});
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

// Collecting a child's output while waiting for it, with a deadline: the whole output of a child that
// writes far more than a pipe holds; a verdict as soon as the child ends, though a process it left behind
// still holds its streams; nothing but the deadline from a child that stays silent with its streams open.
TEST(ChildCollect, UntilTheChildEndsOrTheDeadline) {
  using namespace std::chrono_literals;
  constexpr std::size_t kEach = 1024 * 1024;
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<int> exitCode;  // none: the deadline comes first
    std::size_t eachStream;
    // Short where the row shows what ends the wait (before the sleeper's 5 s, or the deadline itself); long
    // where only the whole output matters, as a loaded machine under Wine is slow to start and to pipe.
    std::chrono::seconds deadline;
    std::size_t kept = std::numeric_limits<std::size_t>::max();
  };
  const Case cases[] = {
      {"floods both streams", {"flood", std::to_string(kEach)}, 0, kEach, 60s},
      {"floods both streams, of which the tails are kept",
       {"flood", std::to_string(kEach)},
       0,
       1000,
       60s,
       1000},
      {"ends, leaving its streams with a sleeper", {"leave", "3"}, 3, 0, 3s},
      {"stays silent", {"sleep"}, std::nullopt, 0, 3s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = startPiped(probe(), c.arguments);
    ASSERT_TRUE(child) << child.error();
    child->input.close();
    const auto started = std::chrono::steady_clock::now();
    const auto collected = collectUntilEnded(*child, started + c.deadline, c.kept);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(collected) << collected.error();
    ASSERT_EQ(collected->has_value(), c.exitCode.has_value());
    if (c.exitCode) {
      EXPECT_EQ((*collected)->exitCode, *c.exitCode);
      EXPECT_EQ((*collected)->output.size(), c.eachStream);
      EXPECT_EQ((*collected)->error.size(), c.eachStream);
      EXPECT_LT(took, c.deadline) << "the wait went on after the child had ended";
    } else {
      EXPECT_GE(took, c.deadline);
      EXPECT_LT(took, c.deadline + 10s);
      EXPECT_FALSE(child->hasEnded()) << "the child is the caller's to stop";
      child->kill();
      (void)child->wait();
    }
  }
}

class AgentStart : public ::testing::Test {
 protected:
  std::string scenario(const json& enroll) {
    const fs::path path = home_.root() / "scenario.json";
    testing_support::writeWholeFile(path, json{{"enroll", enroll}}.dump());
    return path.string();
  }

  testing_support::ScratchHome home_{"agent-start"};
};

// The stand-in checks what it read against the text it expects, and looks for it in its own command line
// and environment; the rows that put it there on purpose show that the check can fail.
TEST_F(AgentStart, ThePasswordReachesTheAgentOnlyOnItsStandardInput) {
  const std::string password = "pass \xe2\x9c\x93 word " + std::to_string(std::random_device()());
  const std::string scenarioFile = scenario({{"expectPassword", password}, {"exitCode", 0}});
  struct Case {
    const char* name;
    bool inArguments;
    bool inEnvironment;
    int status;
  };
  const Case cases[] = {
      {"standard input only", false, false, 0},
      {"also in the command line", true, false, 7},
      {"also in the environment", false, true, 8},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"enroll", "--email", "a@example.test",
                                       "--name", "Den",     "--password-stdin"};
    if (c.inArguments)
      arguments.push_back(password);
    std::vector<std::pair<std::string, std::string>> environment{{"HX_DEV_AGENT_SCENARIO", scenarioFile}};
    if (c.inEnvironment)
      environment.emplace_back("HX_PROBE_LEAK", password);
    auto child = startPiped(agent(), arguments, environment);
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child->input.writeAll(password + "\n"));
    child->input.close();
    const Finished finished = finishWithin(*child);
    EXPECT_EQ(finished.status, c.status) << c.name << ": " << finished.errors;
    EXPECT_EQ(finished.errors.find(password), std::string::npos) << c.name;
  }
}

// A stray inheritable pipe made before the start: once this process closes its write end, the read end
// must see the end at once, which it would not if the child held a copy. The child waits all that time
// for its input to end, which it would never see if it had inherited this process's end of that pipe.
TEST_F(AgentStart, OnlyTheChildsPipeEndsAreInherited) {
  testing_support::StrayPipe stray = testing_support::makeInheritablePipe();
  auto child =
      startPiped(agent(), {"enroll", "--email", "a@example.test", "--name", "Den", "--password-stdin"},
                 {{"HX_DEV_AGENT_SCENARIO", scenario({{"readInputToEnd", true}, {"exitCode", 0}})}});
  ASSERT_TRUE(child) << child.error();
  stray.writeEnd.close();
  auto strayEnd = std::async(std::launch::async, [&stray] {
    std::array<char, 16> buffer;
    return stray.readEnd.read(buffer);
  });
  if (strayEnd.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    child->kill();
    (void)child->wait();
    (void)strayEnd.get();
    FAIL() << "the child holds the stray pipe's write end";
  }
  const auto got = strayEnd.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, 0u);
  EXPECT_FALSE(child->hasEnded()) << "the child ended before the check meant anything";

  ASSERT_TRUE(child->input.writeAll("secret\nmore input\n"));
  child->input.close();
  const Finished finished = finishWithin(*child, std::chrono::seconds(20));
  EXPECT_EQ(finished.status, 0) << finished.errors;
}

// The agent leaves a helper holding its standard streams for a minute and ends. Its group ends with it: the
// helper's end closes the pipes, long before its minute is up.
TEST_F(AgentStart, AGroupEndsWithItsLeader) {
  auto child =
      startProcess({.program = agent(),
                    .arguments = {"enroll", "--email", "a@example.test", "--name", "Den", "--password-stdin"},
                    .environmentAdditions = {{"HX_DEV_AGENT_SCENARIO",
                                              scenario({{"streamsKeptOpenMs", 60000}, {"exitCode", 0}})}},
                    .pipeInput = true,
                    .pipeOutput = true,
                    .pipeError = true,
                    .ownProcessGroup = true});
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(child->input.writeAll("secret\n"));
  child->input.close();
  EXPECT_EQ(child->wait().value_or(-1), 0);
  auto ends = std::async(std::launch::async, [&child] {
    std::string output, errors;
    return readBothToEnd(child->output, child->error, output, errors);
  });
  ASSERT_EQ(ends.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the helper outlived the agent that leads its group";
  EXPECT_TRUE(ends.get());
}

// A child that never reads its input: the write gives up at its deadline instead of blocking for ever once
// the pipe is full, and a later write to the same end does the same.
TEST(PipeWrite, AWriteToAChildThatNeverReadsEndsAtItsDeadline) {
  auto child = startPiped(probe(), {"sleep"});
  ASSERT_TRUE(child) << child.error();
  const std::string bytes(4 << 20, 'x');
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const auto started = std::chrono::steady_clock::now();
    const auto written = child->input.writeAllBefore(bytes, started + std::chrono::seconds(1));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(written) << written.error();
    EXPECT_FALSE(*written);
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(15));
  }
  child->kill();
  (void)child->wait();
}

// Bytes that fit are written at once, and a reader that has gone is a failure, never a signal.
TEST(PipeWrite, AWriteInTimeSucceedsAndOneToAnEndedChildFails) {
  auto child = startPiped(probe(), {"own"});
  ASSERT_TRUE(child) << child.error();
  const auto written =
      child->input.writeAllBefore("go\n", std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(*written);
  const Finished finished = finishWithin(*child);
  EXPECT_EQ(finished.status, 0);
  const auto afterEnd = child->input.writeAllBefore(
      std::string(1 << 20, 'x'), std::chrono::steady_clock::now() + std::chrono::seconds(30));
  EXPECT_FALSE(afterEnd) << "a write to an ended child succeeded";
}

}  // namespace
}  // namespace hx::platform
