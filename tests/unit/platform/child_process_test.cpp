// POSIX specifics of child processes: reading two pipes when a read fails part-way, and the signal
// dispositions a child starts with.
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace hx::platform {
namespace {

TEST(ReadBothToEnd, AFailedReadLetsAChildBlockedOnAFullPipeEnd) {
  // Far more than a pipe holds, so the child blocks unless its reader goes away.
  auto child = startProcess({.program = "/bin/sh",
                             .arguments = {"-c", "head -c 4194304 /dev/zero >&2"},
                             .environmentAdditions = {},
                             .pipeInput = false,
                             .pipeOutput = false,
                             .pipeError = true});
  ASSERT_TRUE(child) << child.error();
  // A directory polls as readable and fails to read, standing in for a pipe that breaks part-way.
  PipeEnd broken(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(broken.isOpen());

  std::string first, second;
  const Outcome drained = readBothToEnd(broken, child->error, first, second);
  ASSERT_FALSE(drained);
  EXPECT_EQ(drained.error(), "Is a directory");
  EXPECT_FALSE(child->error.isOpen());

  auto ended = std::async(std::launch::async, [&child] { return child->wait(); });
  if (ended.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    child->kill();
    FAIL() << "the child was still blocked on its full pipe";
  }
  const auto status = ended.get();
  ASSERT_TRUE(status) << status.error();
  EXPECT_NE(*status, 0);  // its write failed once nobody read the pipe
}

// The ignored-signals mask the kernel shows for a process, for the standard signals (1 to 31). The
// real-time ones above are left out: glibc's posix_spawn hands its own internal ones over ignored.
std::uint64_t ignoredSignals(int processId) {
  std::ifstream status("/proc/" + std::to_string(processId) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigIgn:"))
      return std::stoull(line.substr(7), nullptr, 16) & ((std::uint64_t{1} << 31) - 1);
  return ~std::uint64_t{0};
}

TEST(ChildSignals, OnlyABrokenPipeIsIgnoredAndOnlyWhenAsked) {
  // What this process ignores is not passed on, apart from SIGPIPE for a launch that asks for it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &ignore, &previous), 0);
  for (const bool ignoreBrokenPipe : {false, true}) {
    // posix_spawn returns once the new program runs, so its dispositions are final by then.
    auto child = startProcess({.program = "/bin/sleep",
                               .arguments = {"30"},
                               .environmentAdditions = {},
                               .ignoreBrokenPipe = ignoreBrokenPipe});
    ASSERT_TRUE(child) << child.error();
    const std::uint64_t expected = ignoreBrokenPipe ? std::uint64_t{1} << (SIGPIPE - 1) : 0;
    EXPECT_EQ(ignoredSignals(child->processId()), expected) << "ignoreBrokenPipe " << ignoreBrokenPipe;
    child->kill();
    (void)child->wait();
  }
  sigaction(SIGUSR1, &previous, nullptr);
}

// A package upgrade replaces the program's file while it runs: the system then reads its path with
// " (deleted)" after it, and viewers and the autostart entry must name the installed path instead.
TEST(OwnExecutablePath, AfterTheFileIsReplacedIsTheInstalledPath) {
  namespace fs = std::filesystem;
  const fs::path probe = fs::path(ownExecutablePath().value()).parent_path() / "platform_probe";
  char folderName[] = "/tmp/hx-own-path-XXXXXX";
  ASSERT_NE(mkdtemp(folderName), nullptr);
  const fs::path folder(folderName);
  const fs::path installed = folder / "halvex";
  fs::copy_file(probe, installed);
  auto child = startProcess({.program = installed.string(),
                             .arguments = {"own"},
                             .environmentAdditions = {},
                             .pipeInput = true,
                             .pipeOutput = true});
  ASSERT_TRUE(child) << child.error();
  // The upgrade: a new file renamed over the running one.
  fs::copy_file(probe, folder / "halvex.new");
  fs::rename(folder / "halvex.new", installed);
  ASSERT_TRUE(child->input.writeAll("go\n"));
  child->input.close();
  std::string said;
  std::array<char, 4096> buffer;
  for (auto got = child->output.read(buffer); got && *got > 0; got = child->output.read(buffer))
    said.append(buffer.data(), *got);
  (void)child->wait();
  fs::remove_all(folder);
  EXPECT_EQ(said, installed.string());
}

}  // namespace
}  // namespace hx::platform
