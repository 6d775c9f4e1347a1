// The test build's seams: HX_TEST_PAGE names a file served in place of the embedded page,
// HX_TEST_ALLOW_NAVIGATION one more URL the view may navigate to, SIGUSR1 chooses "Quit Halvex"
// through the tray's own menu item, SIGUSR2 presses the main window's close button, SIGWINCH chooses the
// first machine of the tray's Connect to submenu,
// HX_TEST_AUTOMATION=1 lets WebKitWebDriver drive the main web view, HX_TEST_GL_COMPOSITING=1 composites the
// page with OpenGL as the driver's screenshots need, and HX_TEST_BLOCK_LOOP_MS keeps the event loop's thread
// busy for that many milliseconds once the loop runs.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "main/shell_seams.h"

hx::ShellSeams testShellSeams() {
  hx::ShellSeams seams;
  seams.quitFromTrayOnSignal = true;
  seams.closeWindowOnSignal = true;
  seams.connectFromTrayOnSignal = true;
  // SIGUSR1 is also the signal JavaScriptCore uses to pause threads while it collects garbage, in this
  // process too (the bridge's messages arrive as its values). With the seam's handler in place of its own, a
  // collection reads as "Quit", so JavaScriptCore takes another signal. Read when the engine starts, later.
  setenv("JSC_SIGNAL_FOR_GC", std::to_string(SIGRTMIN + 2).c_str(), 1);
  if (const char* path = std::getenv("HX_TEST_PAGE"); path != nullptr && path[0] != '\0') {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    seams.page = text.str();
  }
  if (const char* url = std::getenv("HX_TEST_ALLOW_NAVIGATION"); url != nullptr && url[0] != '\0')
    seams.alsoAllowNavigationTo = url;
  if (const char* automation = std::getenv("HX_TEST_AUTOMATION"); automation != nullptr)
    seams.allowAutomation = std::string_view(automation) == "1";
  if (const char* compositing = std::getenv("HX_TEST_GL_COMPOSITING"); compositing != nullptr)
    seams.glCompositing = std::string_view(compositing) == "1";
  if (const char* busy = std::getenv("HX_TEST_BLOCK_LOOP_MS"); busy != nullptr)
    seams.blockLoopFor = std::chrono::milliseconds(std::strtol(busy, nullptr, 10));
  return seams;
}
