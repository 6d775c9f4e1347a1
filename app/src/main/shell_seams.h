// What a test build may change in the run modes; the program itself passes the defaults, but for the
// start-up waits of a build for tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "main/startup_waits.h"

namespace hx {

struct ShellSeams {
  // Served in place of the embedded page.
  std::optional<std::string> page;
  // One more URL that navigation may go to, so a test can put a second document into the view.
  std::optional<std::string> alsoAllowNavigationTo;
  // SIGUSR1 chooses "Quit Halvex" through the tray's own menu item.
  bool quitFromTrayOnSignal = false;
  // SIGUSR2 presses the main window's close button.
  bool closeWindowOnSignal = false;
  // SIGWINCH chooses the first machine of the tray's Connect to submenu through the tray's own menu.
  bool connectFromTrayOnSignal = false;
  // WebKitWebDriver may drive the main web view (builds with HALVEX_TEST_AUTOMATION only); closing it from
  // the driver chooses "Quit Halvex" through the tray's own menu item.
  bool allowAutomation = false;
  // The local UI is composited with OpenGL, as WebKitWebDriver's screenshots need; the program leaves that
  // off.
  bool glCompositing = false;
  // Once the event loop runs, its thread is kept busy this long, as a page that hangs the window would.
  std::chrono::milliseconds blockLoopFor{0};
  // How long the page has to report ready.
  StartupWaits startupWaits;
};

}  // namespace hx
