// halvex.exe, the Windows build of the program: it answers --version and --help, and every other mode
// ends at once with a clear message, as long as there is no web view host. Its standard streams are in
// text mode, as a Windows console program's are, so lines end in "\r\n".
#include <gtest/gtest.h>
#include <windows.h>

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

// The manifest that lets the programs take paths longer than MAX_PATH (where the system has long paths on)
// and keeps them running as the user who started them.
TEST(HalvexExe, CarriesItsManifest) {
  const auto folder = std::filesystem::path(ownExecutablePath().value()).parent_path();
  for (const char* name : {"halvex.exe", "halvex-bridge.exe"}) {
    SCOPED_TRACE(name);
    HMODULE program = LoadLibraryExW((folder / name).wstring().c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    std::string manifest;
    if (HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
      const auto* bytes = static_cast<const char*>(LockResource(LoadResource(program, found)));
      if (bytes != nullptr)
        manifest.assign(bytes, SizeofResource(program, found));
    }
    FreeLibrary(program);
    EXPECT_NE(
        manifest.find(R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true)"),
        std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker")"), std::string::npos) << manifest;
  }
}

}  // namespace
}  // namespace hx::platform
