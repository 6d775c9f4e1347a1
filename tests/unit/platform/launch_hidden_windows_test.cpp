// Starting system tools hidden, under Wine: a tool that ends gives its status, and one that hangs is ended
// at the limit instead of holding the caller (the general worker, for reg.exe) for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/child_process.h"
#include "platform/windows/launch_hidden.h"
#include "scratch_home.h"

namespace hx::platform {
namespace {

namespace fs = std::filesystem;

TEST(LaunchHidden, AToolThatHangsIsEndedAtTheLimit) {
  const testing_support::ScratchHome home("launch-hidden");
  // A copy of its own, so that its file can be deleted afterwards: Windows refuses to delete the program
  // file of a process that still runs.
  const fs::path tool = home.root() / "stuck-tool.exe";
  fs::copy_file(fs::path(ownExecutablePath().value()).parent_path() / "platform_probe.exe", tool);

  EXPECT_EQ(launchHiddenAndWait(tool.string(), {"exit", "3"}), 3);

  constexpr std::chrono::milliseconds kLimit(1000);
  const auto started = std::chrono::steady_clock::now();
  const auto status = launchHiddenAndWait(tool.string(), {"sleep"}, kLimit);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(status) << "ended with " << *status;
  EXPECT_EQ(status.error(), "the tool did not end within 1000 ms and was stopped");
  EXPECT_GE(took, kLimit);
  EXPECT_LT(took, kLimit + std::chrono::seconds(10)) << "the probe sleeps for a minute";
  std::error_code removal;
  EXPECT_TRUE(fs::remove(tool, removal)) << "still running: " << removal.message();
}

}  // namespace
}  // namespace hx::platform
