// Modes run and mayday report to the development service and watch the parent in POSIX ways; the Windows
// build of the stand-in has only its enrolment.
#include <iostream>

#include "agent_modes.h"

namespace hx::devagent {

int runMode() {
  std::cerr << "hx-agent: mode run is not in the Windows build of the stand-in\n";
  return 2;
}

int maydayMode(const std::vector<std::string>&) {
  std::cerr << "hx-agent: mode mayday is not in the Windows build of the stand-in\n";
  return 2;
}

}  // namespace hx::devagent
