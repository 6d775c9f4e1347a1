// Reading a child's two pipes when the read itself fails part-way.
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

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

}  // namespace
}  // namespace hx::platform
