// Mode mayday speaks to Quick Support over POSIX channels; the Windows build of the stand-in has only its
// enrolment and mode run.
#include <iostream>

#include "agent_modes.h"

namespace hx::devagent {

int maydayMode(const std::vector<std::string>&) {
  std::cerr << "hx-agent: mode mayday is not in the Windows build of the stand-in\n";
  return 2;
}

}  // namespace hx::devagent
