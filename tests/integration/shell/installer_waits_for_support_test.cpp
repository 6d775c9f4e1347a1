// The update's installer waits for a running support process (a real child) to end, looking with no lock
// held, and then keeps new support sessions out until the program has made way, without holding the
// process lock while the installer starts.
#include "shell/installer_waits_for_support.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/child_process.h"
#include "support/mayday_requests.h"

namespace hx {
namespace {

constexpr std::string_view kLeaving = "an update is about to be installed, so Quick Support can't start now";

struct InstallerWaitsForSupport : testing::Test {
  std::shared_ptr<MaydayProcess> process = std::make_shared<MaydayProcess>();
  std::shared_ptr<AgentProcessHolder> agent = std::make_shared<AgentProcessHolder>();
  std::vector<std::string> calls;  // what the hand-off did, in order
  bool startSucceeds = true;
  int looks = 0;

  InstallerWaitsForSupport() {
    // A start that gets past the update's mark fails here, with its own message.
    process->launch = [](std::string_view) -> Result<platform::ChildProcess> {
      return failure("no agent in this test");
    };
  }

  void startSupportProcess() {
    auto child =
        platform::startProcess({.program = "sleep", .arguments = {"60"}, .environmentAdditions = {}});
    ASSERT_TRUE(child) << child.error();
    process->child = std::move(*child);
  }

  // Each look between waits: the process lock must be free, so the session's requests and the event loop
  // go on. On the third look the support process ends. The start itself records whether the lock was
  // free and what a start of support met meanwhile.
  InstallerHandOff handOff() {
    InstallerHandOff inner{
        [] { return std::optional<std::filesystem::path>("/tmp"); },
        [this](const std::filesystem::path& installer, std::string_view checksum) -> Outcome {
          const bool locked = lockTakenElsewhere();
          calls.push_back("start " + installer.string() + " " + std::string(checksum) +
                          (locked ? ", locked" : ", unlocked"));
          if (!locked)
            calls.push_back("support: " + supportStartRefusal());
          if (!startSucceeds)
            return failure("refused");
          return {};
        },
        [this] { calls.emplace_back("make way"); }};
    return handOffAfterSupport(process, inner, [this] {
      calls.push_back(lockTakenElsewhere() ? "look, locked" : "look, unlocked");
      if (++looks == 3) {
        process->child->kill();
        (void)process->child->wait();
      }
    });
  }

  bool lockTakenElsewhere() {
    return std::async(std::launch::async,
                      [this] {
                        const bool free = process->lock.try_lock();
                        if (free)
                          process->lock.unlock();
                        return !free;
                      })
        .get();
  }

  std::string supportStartRefusal() {
    const auto started = startMayday(*process, agent, "view");
    return started ? "started" : started.error();
  }
};

TEST_F(InstallerWaitsForSupport, StartsOnlyOnceSupportEndedAndThenKeepsNewSessionsOut) {
  ASSERT_NO_FATAL_FAILURE(startSupportProcess());
  const InstallerHandOff waiting = handOff();
  ASSERT_TRUE(waiting.startInstaller("/tmp/Halvex-Setup-1-2.run", "abc"));
  EXPECT_EQ(calls, (std::vector<std::string>{"look, unlocked", "look, unlocked", "look, unlocked",
                                             "start /tmp/Halvex-Setup-1-2.run abc, unlocked",
                                             "support: " + std::string(kLeaving)}));
  EXPECT_FALSE(lockTakenElsewhere()) << "close, quit and the page's requests would wait for the exit";
  EXPECT_EQ(supportStartRefusal(), kLeaving)
      << "a new support session could start before the program made way";
  waiting.makeWay();
  EXPECT_EQ(calls.back(), "make way");
}

TEST_F(InstallerWaitsForSupport, WithoutSupportStartsAtOnceAndAFailedStartClearsTheMark) {
  startSucceeds = false;
  const InstallerHandOff waiting = handOff();
  EXPECT_EQ(waiting.startInstaller("/tmp/x.run", "abc").error(), "refused");
  EXPECT_EQ(calls, (std::vector<std::string>{"start /tmp/x.run abc, unlocked",
                                             "support: " + std::string(kLeaving)}));
  EXPECT_FALSE(lockTakenElsewhere());
  EXPECT_EQ(supportStartRefusal(), "couldn't start hx-agent for Quick Support: no agent in this test");
  EXPECT_EQ(waiting.localDataFolder(), std::filesystem::path("/tmp"));
}

}  // namespace
}  // namespace hx
