// The bridge under load through the real web view: 10,000 requests from the page, each answered exactly
// once; a stopMayday answered while the general worker is held busy; and the resident memory of the
// program and of its web process back near where it was before the load. The page (pages/bridge-load.html)
// and the stand-in agent, which holds each sign-in's enrolment until this test releases it and says which
// one it holds, carry the conversation. Runs inside tests/support/with-display.
#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell_app_fixture.h"

namespace hx {
namespace {

using namespace std::chrono_literals;
using namespace shell_test;

// What the load may leave behind once settled. Nothing of a request should remain: every request, reply
// and delivery script is dropped once answered. The first round raises both processes' high-water marks for
// good (allocator arenas of the worker threads in the program; the engine's garbage-collected heap, compiled
// code and allocator caches, about 36 MB, in the web process), and each is flat over further rounds, so each
// is compared with its level after the first round, before the second burst.
// The program: the second round moved it by at most 0.1 MB in eight runs (the first round by 0.3 to 2.9 MB).
// Keeping the delivery script (some 200 bytes each) of every request, a leak put in on purpose, raised it by
// 1.2 to 1.4 MB a round; the allowance sits between the two.
// The web process: the second round moved it by under 2 MB in ten of fourteen runs and by 6 to 7.5 MB in
// the others, and its allowance catches anything of about 1.6 KB per request.
constexpr long kProgramAllowanceKib = 900;
constexpr long kWebProcessAllowanceKib = 16 * 1024;
constexpr auto kSettle = 15s;
// AddressSanitizer holds freed memory back in quarantine, so the figures say nothing about retention there;
// its own leak check covers that build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryComparable = false;
#else
constexpr bool kMemoryComparable = true;
#endif

struct Footprint {
  long programKib = 0;
  long webProcessKib = 0;
};

class BridgeLoad : public ShellApp {
 protected:
  void SetUp() override {
    ShellApp::SetUp();
    scenario_ = dataHome_ / "agent-scenario.json";
    for (int i = 1; i <= 3; ++i)
      releases_.push_back(dataHome_ / ("release-enrolment-" + std::to_string(i)));
  }

  // Every enrolment started from now on waits until `release` exists, then fails with a known message. The
  // scenario is replaced whole: an agent reading it meanwhile finds the earlier one or this one.
  void holdEnrolmentsUntil(const fs::path& release) {
    testing_support::writeWholeFile(
        scenario_,
        nlohmann::json{
            {"enroll",
             {{"waitForFile", release.string()}, {"exitCode", 1}, {"stderr", "enrolment held by the test"}}}}
            .dump());
  }

  // Waits until an enrolment waits for `release`: the stand-in then says so beside it, with the name it
  // was given. That name, or empty when no enrolment came to wait for it.
  static std::string awaitHeldEnrolment(const fs::path& release, std::chrono::seconds limit) {
    fs::path marker = release;
    marker += ".waiting";
    std::error_code ignored;
    if (!eventually([&] { return fs::exists(marker, ignored); }, limit))
      return {};
    return readFile(marker);
  }

  static Footprint footprint(int program, const std::vector<int>& webProcesses) {
    Footprint sum{residentKib(program).value_or(-1), 0};
    for (const int web : webProcesses)
      sum.webProcessKib += residentKib(web).value_or(-1);
    return sum;
  }

  fs::path scenario_;
  std::vector<fs::path> releases_;
};

TEST_F(BridgeLoad, EveryRequestIsAnsweredOnceAndStopMaydayPassesABusyWorker) {
  holdEnrolmentsUntil(releases_[0]);
  auto child =
      start({.program = HX_HALVEX_TESTBUILD_BIN,
             .testPage = page("bridge-load.html"),
             // One malloc arena: with one for each worker thread, how much each round leaves
             // resident depends on which threads the scheduler ran, which a loaded machine
             // changes (the second round moved the program by up to 1.6 MB there without a leak).
             .environment = {{"HX_DEV_AGENT_SCENARIO", scenario_.string()}, {"MALLOC_ARENA_MAX", "1"}}});
  const int program = child.processId();

  // The page is ready only once stopMayday was answered while its sign-in, sent first, was still held.
  ASSERT_TRUE(waitForLogLine("main UI ready after first paint", 60s)) << readFile(logPath());
  ASSERT_EQ(awaitHeldEnrolment(releases_[0], 60s), "held") << "the general worker was not held busy";
  const auto webProcesses = descendantsNamed(program, kWebProcessName);
  ASSERT_FALSE(webProcesses.empty());
  const Footprint cold = footprint(program, webProcesses);

  // The held agent has read its scenario, so the next one may be put in place before it is let go.
  holdEnrolmentsUntil(releases_[1]);
  std::ofstream{releases_[0]};
  EXPECT_EQ(awaitHeldEnrolment(releases_[1], 240s),
            "warmed answered=10000 duplicates=0 missing=0 unexpected=0 held=ok");
  // Both processes give memory back in steps for some seconds after a round (garbage collection in each,
  // the allocator trimming), so the level to compare against is taken once that has passed.
  std::this_thread::sleep_for(kSettle);
  const Footprint warm = footprint(program, webProcesses);

  holdEnrolmentsUntil(releases_[2]);
  std::ofstream{releases_[1]};
  EXPECT_EQ(awaitHeldEnrolment(releases_[2], 240s),
            "answered=10000 duplicates=0 missing=0 unexpected=0 held=ok");
  std::this_thread::sleep_for(kSettle);
  Footprint after;
  const bool settled = eventually(
      [&] {
        after = footprint(program, webProcesses);
        return after.programKib <= warm.programKib + kProgramAllowanceKib &&
               after.webProcessKib <= warm.webProcessKib + kWebProcessAllowanceKib;
      },
      kSettle);
  std::cout << "resident KiB, program: " << cold.programKib << " at start, " << warm.programKib
            << " after the first round, " << after.programKib
            << " after the second; web process: " << cold.webProcessKib << ", " << warm.webProcessKib << ", "
            << after.webProcessKib << '\n';
  if (kMemoryComparable) {
    EXPECT_TRUE(settled) << "the load left more than the allowance behind";
  }
  EXPECT_GT(after.webProcessKib, 0) << "the web process is gone";

  std::ofstream{releases_[2]};
  EXPECT_EQ(quitFromTray(child), 0);
}

}  // namespace
}  // namespace hx
