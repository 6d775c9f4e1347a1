// The stand-ins end with the process that started them, so that a test that crashed leaves no service on
// a fixed port and no held agent behind it; and only then, not when the thread that started them ends.
// Between this test and the stand-in sits platform_probe's mode parent: it starts the stand-in from a
// thread that ends when the test says, and ends itself when its standard input does.
#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "dev_service.h"
#include "grouped_child.h"
#include "process_list.h"
#include "scratch_home.h"

namespace hx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::eventually;

fs::path besideThisTest(const std::string& name) {
  return fs::path(platform::ownExecutablePath().value_or("")).parent_path() / name;
}

// The probe and the stand-in it started, with what both printed so far.
struct ParentedStandIn {
  testing_support::GroupedChild probe;
  int standIn = -1;
  std::string printed;

  // Reads what they print until the text matches; the match, or empty after the limit.
  std::smatch awaitPrinted(const std::regex& pattern) {
    std::smatch match;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::regex_search(printed, match, pattern) && std::chrono::steady_clock::now() < deadline) {
      std::array<char, 512> buffer;
      const auto got = probe.output.read(buffer);
      if (!got || *got == 0)
        break;
      printed.append(buffer.data(), *got);
    }
    return match;
  }

  // Ends the thread that started the stand-in; true once only the probe's main thread is left.
  bool endStartingThread() {
    if (!probe.input.writeAll("end the thread\n"))
      return false;
    return eventually(
        [this] {
          int threads = 0;
          std::error_code error;
          for (fs::directory_iterator
                   task(fs::path("/proc") / std::to_string(probe.processId()) / "task", error),
               end;
               !error && task != end; task.increment(error))
            ++threads;
          return !error && threads == 1;
        },
        10s);
  }

  // Ends the probe: its standard input ends.
  void endParent() { probe.input.close(); }
};

ParentedStandIn startThroughParent(const std::string& program, std::vector<std::string> arguments,
                                   std::vector<std::pair<std::string, std::string>> environment) {
  arguments.insert(arguments.begin(), {"parent", program});
  auto probe = testing_support::startGrouped({.program = besideThisTest("platform_probe").string(),
                                              .arguments = std::move(arguments),
                                              .environmentAdditions = std::move(environment),
                                              .pipeInput = true,
                                              .pipeOutput = true});
  if (!probe)
    throw std::runtime_error(probe.error());
  ParentedStandIn started{.probe = std::move(*probe), .standIn = -1, .printed = {}};
  const auto pid = started.awaitPrinted(std::regex(R"(started (\d+)\n)"));
  started.standIn = pid.empty() ? -1 : std::stoi(pid[1]);
  return started;
}

TEST(StandInLifetime, TheServiceOutlivesTheThreadThatStartedItAndEndsWithItsParent) {
  const fs::path ca = fs::path(testing_support::DevService::caFile()).parent_path();
  auto service = startThroughParent(
      besideThisTest("halvex-dev-service").string(),
      {"--listen", "127.0.0.1:0", "--control", "127.0.0.1:0", "--cert", (ca / "server.pem").string(), "--key",
       (ca / "server.key").string(), "--seed", testing_support::DevService::defaultSeedFile()},
      {});
  ASSERT_GT(service.standIn, 0) << service.printed;
  const auto ready = service.awaitPrinted(std::regex(R"(control=127\.0\.0\.1:(\d+))"));
  ASSERT_FALSE(ready.empty()) << service.printed;
  ASSERT_TRUE(service.endStartingThread());

  httplib::Client control("127.0.0.1", std::stoi(ready[1]));
  const auto answer = control.Get("/requests");
  ASSERT_TRUE(answer) << "the service ended with the thread that started it";
  EXPECT_EQ(answer->status, 200);

  service.endParent();
  EXPECT_TRUE(eventually([&] { return testing_support::processGone(service.standIn); }, 30s))
      << "the service outlived its parent";
}

TEST(StandInLifetime, TheAgentOutlivesTheThreadThatStartedItAndEndsWithItsParent) {
  testing_support::ScratchHome home("stand-in-lifetime");
  testing_support::DevService service(0);
  fs::create_directories(home.halvexFolder());
  testing_support::writeWholeFile(home.halvexFolder() / "agent.json",
                                  nlohmann::json{{"device_id", testing_support::kAliceOnline}}.dump());
  auto agent = startThroughParent(besideThisTest("hx-agent").string(), {"run"},
                                  {{"HX_DEV_SERVICE_ORIGIN", service.origin()},
                                   {"HX_DEV_AGENT_SCENARIO", ""},
                                   {"HX_DEV_AGENT_REPORT_MS", "50"},
                                   {"HX_DEV_AGENT_EXIT_WITH_PARENT", "1"}});
  ASSERT_GT(agent.standIn, 0) << agent.printed;
  // Reporting: the agent has long asked for its parent-death signal.
  const auto reports = [&] { return service.requests("/api/agent/report").size(); };
  ASSERT_TRUE(eventually([&] { return reports() > 0; }, 30s));
  ASSERT_TRUE(agent.endStartingThread());

  // Two reports after the thread's end (one may have been on its way): the agent still runs.
  const std::size_t before = reports();
  EXPECT_TRUE(eventually([&] { return reports() >= before + 2; }, 30s)) << "the agent ended with the thread";

  agent.endParent();
  EXPECT_TRUE(eventually([&] { return testing_support::processGone(agent.standIn); }, 30s))
      << "the agent outlived its parent";
}

}  // namespace
}  // namespace hx
