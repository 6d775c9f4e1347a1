/*
 * Checks that the local page can start in a real web view, and turns the result into an exit
 * status. The event loop comes first, because the window's close request, the page's messages and
 * the timer all reach the verdict through it. Whichever of these inputs arrives first decides the
 * run.
 */
#include "main/smoke_mode.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "main/main_web_view.h"
#include "platform/event_loop.h"
#include "platform/folders.h"
#include "platform/web_window.h"
#include "shell/ipc_ingress.h"

namespace hx {

int runSmokeMode(const ShellSeams& seams) {
  auto loop = platform::createEventLoop();
  if (!loop) {
    std::cerr << "Halvex: " << loop.error() << '\n';
    return 1;
  }
  platform::EventLoop& events = **loop;

  platform::WindowOptions windowOptions;
  windowOptions.title = "Halvex WebView2 smoke";
  windowOptions.width = 640;
  windowOptions.height = 480;
  windowOptions.onCloseRequest = [&events] { events.deliverCloseRequest(); };
  auto window = platform::createWebWindow(windowOptions);
  if (!window) {
    std::cerr << "Halvex: " << window.error() << '\n';
    return 1;
  }

  // A folder of this run's own: under a name known in advance another local user could have made it first.
  const auto profileFolder = platform::makePrivateFolder("halvex-webview-smoke-");
  if (!profileFolder) {
    std::cerr << "Halvex: couldn't make a folder for the web view: " << profileFolder.error() << '\n';
    return 1;
  }
  const std::filesystem::path& profile = *profileFolder;
  // The ingress gets only a proxy to the loop, so the page's ready message arrives below as an
  // event.
  const auto built = (*window)->buildWebView(localUiWebView(profile, seams, SmokeIpcIngress{events.proxy()}));
  if (!built) {
    std::cerr << "Halvex: " << built.error() << '\n';
    return 1;
  }

  // The detached thread captures copies, never this function's locals, since it may still be
  // sleeping when a ready page ends the run early.
  std::thread([proxy = events.proxy(), wait = seams.startupWaits.smoke] {
    std::this_thread::sleep_for(wait);
    proxy->post(app_event::StartupCheck{});
  }).detach();

  const int status = events.run(
      [](platform::LoopInput input) -> std::optional<int> {
        // Closing the window before the page is ready counts as a failure.
        if (std::holds_alternative<platform::CloseRequested>(input))
          return 1;
        if (const auto* event = std::get_if<AppEvent>(&input)) {
          if (std::holds_alternative<app_event::UiReady>(*event))
            return 0;
          if (std::holds_alternative<app_event::StartupCheck>(*event))
            return 1;
        }
        // No status keeps the loop running, so other events don't affect the verdict.
        return std::nullopt;
      },
      [] { return false; });
  // The profile was only ever this run's; best effort, as the engine's processes may still hold it.
  std::error_code ignored;
  std::filesystem::remove_all(profile, ignored);
  return status;
}

}  // namespace hx
