// The program as the desktop's shell knows it: an application filed under its desktop entry, whose Quit
// the shell may choose without any tray.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace hx::platform {

struct DesktopAppOptions {
  std::string id;                // the desktop entry's name without ".desktop"
  std::function<void()> onQuit;  // the shell's Quit for the application, on the event-loop thread
};

// Windows join it through WindowOptions::desktopApp. Never a single-instance guard: a second start of the
// program stays a full instance of its own.
class DesktopApp {
 public:
  virtual ~DesktopApp() = default;
};

// Needs the event loop (the window library) to exist on this thread. Without a session bus the desktop
// cannot reach the program; it then still runs, only without the shell's Quit.
std::unique_ptr<DesktopApp> registerDesktopApp(const DesktopAppOptions& options);

}  // namespace hx::platform
