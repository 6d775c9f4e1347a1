// The installed program answers --help and --version on its own, before any window or display is needed,
// as a desktop program's command line is expected to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "build_settings.h"
#include "run_program.h"

namespace hx {
namespace {

using testing_support::ProgramRun;
using testing_support::runProgram;

class CommandLine : public testing::Test {
 protected:
  // No display at all: these answers must not reach GTK.
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }

  static ProgramRun halvex(const std::vector<std::string>& arguments) {
    return runProgram(HX_HALVEX_BIN, arguments, "");
  }
};

TEST_F(CommandLine, VersionPrintsTheBuildSettings) {
  const ProgramRun run = halvex({"--version"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "Halvex " + std::string(settings::kVersion) + " (build " +
                         std::string(settings::kBuildId) + ")\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(CommandLine, HelpNamesEveryModeAndOption) {
  const ProgramRun run = halvex({"--help"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.out.starts_with("Usage: halvex\n")) << run.out;
  for (const char* named : {"--ui-smoke", "--viewer URL [--title TITLE]", "--help", "--version"})
    EXPECT_NE(run.out.find(named), std::string::npos) << named << " is missing from:\n" << run.out;
  EXPECT_EQ(run.err, "");
}

// Output that cannot be written is a failure, not a silent success.
TEST_F(CommandLine, UnwritableOutputFails) {
  for (const char* flag : {"--help", "--version"}) {
    const ProgramRun run =
        runProgram("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", HX_HALVEX_BIN, flag}, "");
    EXPECT_EQ(run.exitStatus, 1) << flag;
  }
}

}  // namespace
}  // namespace hx
