#include <signal.h>

#include "grouped_child.h"

namespace hx::testing_support {

GroupedChild::~GroupedChild() {
  if (processId() <= 0)
    return;
  // The group's number stays taken while any member lives, even once its leader has been reaped, so
  // this reaches only what the child started.
  ::kill(-processId(), SIGKILL);
  (void)wait();
}

Result<GroupedChild> startGrouped(platform::ProcessLaunch launch) {
  launch.ownProcessGroup = true;
  auto child = platform::startProcess(launch);
  if (!child)
    return failure(child.error());
  return GroupedChild(std::move(*child));
}

}  // namespace hx::testing_support
