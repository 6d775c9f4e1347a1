// The support reader brings unattended access back after a confirmed revocation, unless a request that came
// in between said otherwise: a stopAgent, or a new start of Quick Support. The request runs at the reader's
// seam, after it has seen the revocation and before it resumes, so the order is the same on every run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "agent/agent_control.h"
#include "scratch_home.h"
#include "support/mayday_process.h"
#include "support/mayday_requests.h"
#include "support/support_reader.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGeneration = 7;

class SupportReaderResume : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unattended agent, when it is started, only idles; it ends with this test.
    const fs::path scenario = home_.root() / "scenario.json";
    testing_support::writeWholeFile(scenario, nlohmann::json{{"run", {{"report", false}}}}.dump());
    setenv("HX_DEV_AGENT_SCENARIO", scenario.c_str(), 1);
    setenv("HX_DEV_AGENT_EXIT_WITH_PARENT", "1", 1);
    // A support attempt whose process has ended after confirming the revocation; it had paused the agent.
    process_.generationCounter = kGeneration;
    process_.shared->state.generation = kGeneration;
    process_.shared->state.running = true;
    process_.shared->state.resumeUnattended = true;
    // A new attempt's support process: anything that keeps both pipes open will do.
    process_.launch = [](std::string_view) {
      return platform::startProcess({.program = "/bin/cat",
                                     .arguments = {},
                                     .environmentAdditions = {},
                                     .pipeInput = true,
                                     .pipeOutput = true});
    };
  }

  void TearDown() override {
    {
      std::scoped_lock processLock(process_.lock);
      if (process_.child) {
        process_.child->kill();
        (void)process_.child->wait();
      }
    }
    std::scoped_lock agentLock(agent_->lock);
    terminateAgent(*agent_);
  }

  // The reader of the attempt, on this thread, fed the revocation and then the end of the channel.
  void readRevocation(const BeforeResume& between) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string revoked = "HX_MAYDAY_REVOKED\n";
    ASSERT_EQ(write(ends[1], revoked.data(), revoked.size()), static_cast<ssize_t>(revoked.size()));
    close(ends[1]);
    runSupportReader(process_.shared, agent_, platform::PipeEnd(ends[0]), kGeneration, between);
  }

  bool agentAlive() {
    std::scoped_lock agentLock(agent_->lock);
    return isAgentAlive(*agent_);
  }

  testing_support::ScratchHome home_{"support-reader-resume"};
  MaydayProcess process_;
  std::shared_ptr<AgentProcessHolder> agent_ = std::make_shared<AgentProcessHolder>();
};

TEST_F(SupportReaderResume, ResumesWhenNothingCameInBetween) {
  readRevocation({});
  EXPECT_TRUE(agentAlive());
  EXPECT_FALSE(process_.shared->state.resumeUnattended);
  EXPECT_EQ(process_.shared->state.phase, "stopped");
}

TEST_F(SupportReaderResume, AStopAgentInBetweenKeepsTheAgentStopped) {
  // What the stopAgent request does: clear the mark under the process lock, then stop the agent.
  readRevocation([this] {
    {
      std::scoped_lock processLock(process_.lock);
      clearResume(process_);
    }
    std::scoped_lock agentLock(agent_->lock);
    terminateAgent(*agent_);
  });
  EXPECT_FALSE(agentAlive());
}

TEST_F(SupportReaderResume, ANewQuickSupportInBetweenKeepsTheAgentPausedAndTakesTheMarkOver) {
  readRevocation([this] {
    const auto started = startMayday(process_, agent_, "view");
    ASSERT_TRUE(started) << started.error();
  });
  EXPECT_FALSE(agentAlive()) << "unattended access came back while Quick Support runs";
  std::scoped_lock stateLock(process_.shared->lock);
  EXPECT_NE(process_.shared->state.generation, kGeneration);
  EXPECT_EQ(process_.shared->state.phase, "starting");
  EXPECT_TRUE(process_.shared->state.resumeUnattended) << "the new attempt resumes the agent when it ends";
}

}  // namespace
}  // namespace hx
