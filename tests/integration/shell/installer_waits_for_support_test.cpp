// The update's installer waits for a running support process (a real child) to end, looking with no lock
// held, and then keeps new support sessions out until the program has made way.
#include "shell/installer_waits_for_support.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/child_process.h"

namespace hx {
namespace {

struct InstallerWaitsForSupport : testing::Test {
  std::shared_ptr<MaydayProcess> process = std::make_shared<MaydayProcess>();
  std::vector<std::string> calls;  // what the hand-off did, in order
  bool startSucceeds = true;
  int looks = 0;

  void startSupportProcess() {
    auto child =
        platform::startProcess({.program = "sleep", .arguments = {"60"}, .environmentAdditions = {}});
    ASSERT_TRUE(child) << child.error();
    process->child = std::move(*child);
  }

  // Each look between waits: the process lock must be free, so the session's requests and the event loop
  // go on. On the third look the support process ends.
  InstallerHandOff handOff() {
    InstallerHandOff inner{[] { return std::optional<std::filesystem::path>("/tmp"); },
                           [this](const std::filesystem::path& installer) -> Outcome {
                             calls.push_back("start " + installer.string());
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
};

TEST_F(InstallerWaitsForSupport, StartsOnlyOnceSupportEndedAndThenKeepsNewSessionsOut) {
  ASSERT_NO_FATAL_FAILURE(startSupportProcess());
  const InstallerHandOff waiting = handOff();
  ASSERT_TRUE(waiting.startInstaller("/tmp/Halvex-Setup-1-2.run"));
  EXPECT_EQ(calls, (std::vector<std::string>{"look, unlocked", "look, unlocked", "look, unlocked",
                                             "start /tmp/Halvex-Setup-1-2.run"}));
  EXPECT_TRUE(lockTakenElsewhere()) << "a new support session could start before the program made way";
  waiting.makeWay();
  EXPECT_EQ(calls.back(), "make way");
  process->lock.unlock();  // the program has ended by now in real life
}

TEST_F(InstallerWaitsForSupport, WithoutSupportStartsAtOnceAndAFailedStartLetsTheLockGo) {
  startSucceeds = false;
  const InstallerHandOff waiting = handOff();
  EXPECT_EQ(waiting.startInstaller("/tmp/x.run").error(), "refused");
  EXPECT_EQ(calls, std::vector<std::string>{"start /tmp/x.run"});
  EXPECT_FALSE(lockTakenElsewhere());
  EXPECT_EQ(waiting.localDataFolder(), std::filesystem::path("/tmp"));
}

}  // namespace
}  // namespace hx
