// A program that a test starts at the head of a process group of its own (POSIX). When the record goes
// (the test passed, or an assertion returned early) the whole group is killed and the child reaped, so
// nothing it started (the program, its agent, the engine's processes, a viewer) outlives the test and is
// counted by the next one.
#pragma once

#include <utility>

#include "common/result.h"
#include "platform/child_process.h"

namespace hx::testing_support {

class GroupedChild : public platform::ChildProcess {
 public:
  explicit GroupedChild(platform::ChildProcess child) : ChildProcess(std::move(child)) {}
  GroupedChild(GroupedChild&&) noexcept = default;
  GroupedChild& operator=(GroupedChild&&) = delete;
  ~GroupedChild();
};

// platform::startProcess, with the child leading a process group of its own.
Result<GroupedChild> startGrouped(platform::ProcessLaunch launch);

}  // namespace hx::testing_support
