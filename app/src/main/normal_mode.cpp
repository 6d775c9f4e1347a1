#include "main/normal_mode.h"

#include <iostream>
#include <memory>

#include "bridge/holders.h"

namespace hx {

int runNormalMode() {
  // Holders are created once, before any thread starts, and live until the process ends.
  const Holders holders{std::make_shared<AccountSessionHolder>(), std::make_shared<AgentProcessHolder>(),
                        std::make_shared<MaydayProcessHolder>()};

  // The window, the web view and the event loop that the bridge workers post to come with the desktop shell.
  std::cerr << "Halvex: the desktop window is not available in this build\n";
  return 1;
}

}  // namespace hx
