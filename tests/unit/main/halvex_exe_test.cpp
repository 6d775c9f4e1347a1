// halvex.exe, the Windows build of the program: it answers --version and --help, and every other mode
// ends at once with a clear message, as long as there is no web view host. Its standard streams are in
// text mode, as a Windows console program's are, so lines end in "\r\n".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/child_process.h"
#include "run_program.h"

namespace hx::platform {
namespace {

testing_support::ProgramRun runHalvex(const std::vector<std::string>& arguments) {
  const auto program = std::filesystem::path(ownExecutablePath().value()).parent_path() / "halvex.exe";
  return testing_support::runProgram(program.string(), arguments, "");
}

TEST(HalvexExe, SaysWhatItCanNotDoAndAnswersVersionAndHelp) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"--ui-smoke"}, {"--viewer", "x"}}) {
    const auto ran = runHalvex(arguments);
    EXPECT_EQ(ran.exitStatus, 1);
    EXPECT_EQ(ran.err,
              "Halvex: this Windows build has no web view host yet, so it cannot open its window\r\n");
    EXPECT_EQ(ran.out, "");
  }
  const auto version = runHalvex({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "Halvex 0.14.7 (build 202608101207)\r\n");
  const auto help = runHalvex({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: halvex\r\n"));
}

}  // namespace
}  // namespace hx::platform
