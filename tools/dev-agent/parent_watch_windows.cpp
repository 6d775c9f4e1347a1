#include <windows.h>

#include <cstdlib>

#include "parent_watch.h"

namespace hx::devagent {

// Windows has no parent-death signal: the modes' waits look instead.
void followParent() {}

// The parent is opened once, by the id it passed down, so a later process given the same id is never
// taken for it.
void exitIfParentGone() {
  static const HANDLE parent = [] {
    const char* parentText = std::getenv("HX_PARENT_PID");
    if (std::getenv("HX_DEV_AGENT_EXIT_WITH_PARENT") == nullptr || parentText == nullptr)
      return HANDLE{nullptr};
    return OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::strtoul(parentText, nullptr, 10)));
  }();
  if (parent != nullptr && WaitForSingleObject(parent, 0) == WAIT_OBJECT_0)
    std::_Exit(0);
}

}  // namespace hx::devagent
