// halvex.exe, the Windows build of the program: it answers --version and --help, and every other mode
// ends at once with a clear message, as long as there is no web view host. Its standard streams are in
// text mode, as a Windows console program's are, so lines end in "\r\n".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/child_process.h"

namespace hx::platform {
namespace {

struct Ran {
  int status = -1;
  std::string output;
  std::string errors;
};

Ran runHalvex(std::vector<std::string> arguments) {
  const auto program = std::filesystem::path(ownExecutablePath().value()).parent_path() / "halvex.exe";
  auto child = startProcess({.program = program.string(),
                             .arguments = std::move(arguments),
                             .environmentAdditions = {},
                             .pipeInput = false,
                             .pipeOutput = true,
                             .pipeError = true,
                             .discardError = false,
                             .standardStreamsToNull = true});
  if (!child)
    return {.status = -1, .output = "", .errors = child.error()};
  Ran ran;
  (void)readBothToEnd(child->output, child->error, ran.output, ran.errors);
  ran.status = child->wait().value_or(-1);
  return ran;
}

TEST(HalvexExe, SaysWhatItCanNotDoAndAnswersVersionAndHelp) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"--ui-smoke"}, {"--viewer", "x"}}) {
    const Ran ran = runHalvex(arguments);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.errors,
              "Halvex: this Windows build has no web view host yet, so it cannot open its window\r\n");
    EXPECT_EQ(ran.output, "");
  }
  const Ran version = runHalvex({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "Halvex 0.14.7 (build 202608101207)\r\n");
  const Ran help = runHalvex({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.output.starts_with("Usage: halvex\r\n"));
}

}  // namespace
}  // namespace hx::platform
