/*
 * Detects a lost parent by getppid, which changes once an orphan is adopted; the environment is
 * read on the first call only.
 */
#include <unistd.h>

#include <cstdlib>

#include "parent_watch.h"

namespace hx::devagent {

void exitIfParentGone() {
  static const pid_t parent = [] {
    const char* parentText = std::getenv("HX_PARENT_PID");
    const bool follow = std::getenv("HX_DEV_AGENT_EXIT_WITH_PARENT") != nullptr && parentText != nullptr;
    return follow ? static_cast<pid_t>(std::atoll(parentText)) : pid_t{0};
  }();
  if (parent != 0 && getppid() != parent)
    std::_Exit(0);
}

}  // namespace hx::devagent
