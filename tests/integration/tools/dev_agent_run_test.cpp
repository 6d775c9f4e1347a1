// The hx-agent stand-in's mode run passes on the development service's "update now": the answer to one of
// its reports carries "updateNow": true, and the program reads HX_UPDATE_NOW from it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "dev_service.h"
#include "platform/child_process.h"
#include "scratch_home.h"

namespace hx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What the agent wrote within the time limit.
std::string outputWithin(platform::ChildProcess& agent, std::chrono::milliseconds limit) {
  std::string text;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd output{static_cast<int>(agent.output.native()), POLLIN, 0};
    if (left.count() <= 0 || poll(&output, 1, static_cast<int>(left.count())) <= 0)
      return text;
    std::array<char, 256> buffer;
    const auto got = agent.output.read(buffer);
    if (!got || *got == 0)
      return text;
    text.append(buffer.data(), *got);
    if (text.ends_with('\n'))
      return text;
  }
}

TEST(DevAgentRun, WritesUpdateNowOnceWhenAReportsAnswerAsksForIt) {
  testing_support::ScratchHome home("dev-agent-run");
  testing_support::DevService service(0);
  fs::create_directories(home.halvexFolder());
  std::ofstream(home.halvexFolder() / "agent.json")
      << nlohmann::json{{"device_id", testing_support::kAliceOnline}}.dump();

  platform::ProcessLaunch launch;
  launch.program = (fs::path(platform::ownExecutablePath().value_or("")).parent_path() / "hx-agent").string();
  launch.arguments = {"run"};
  launch.environmentAdditions = {{"HX_DEV_SERVICE_ORIGIN", service.origin()},
                                 {"HX_DEV_AGENT_SCENARIO", ""},
                                 {"HX_DEV_AGENT_REPORT_MS", "50"},
                                 // An agent left behind by a failing test ends with the test.
                                 {"HX_PARENT_PID", std::to_string(getpid())},
                                 {"HX_DEV_AGENT_EXIT_WITH_PARENT", "1"}};
  launch.pipeOutput = true;
  auto agent = platform::startProcess(launch);
  ASSERT_TRUE(agent.has_value()) << agent.error();
  const auto reports = [&] { return service.requests("/api/agent/report").size(); };

  ASSERT_TRUE(testing_support::eventually([&] { return reports() >= 3; }, 10s));
  EXPECT_EQ(outputWithin(*agent, 0ms), "") << "plain reports say nothing";

  service.updateNow();
  EXPECT_EQ(outputWithin(*agent, 10s), "HX_UPDATE_NOW\n");

  const std::size_t seen = reports();
  ASSERT_TRUE(testing_support::eventually([&] { return reports() >= seen + 3; }, 10s));
  EXPECT_EQ(outputWithin(*agent, 0ms), "") << "one request, one update";
  agent->kill();
  (void)agent->wait();
}

}  // namespace
}  // namespace hx
