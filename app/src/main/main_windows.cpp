// Process entry of the Windows build. Its system services (credential store, folders, processes, start
// with Windows) are in place, but the window, the web view host and the tray are not, so every mode that
// would show something ends at once with a clear message instead of a window that never comes.
#include <iostream>
#include <string>
#include <vector>

#include "main/run_mode.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = hx::platform::processArguments(argc, argv);
  switch (hx::selectRunMode(arguments).kind) {
    case hx::RunMode::Kind::Help:
      return hx::printText(hx::usageText());
    case hx::RunMode::Kind::Version:
      return hx::printText(hx::versionText());
    case hx::RunMode::Kind::Smoke:
    case hx::RunMode::Kind::Viewer:
    case hx::RunMode::Kind::PortalOffer:
    case hx::RunMode::Kind::Normal:
      break;
  }
  // The status of a web view that cannot be built.
  std::cerr << "Halvex: this Windows build has no web view host yet, so it cannot open its window\n";
  return 1;
}
