/*
 * Reads a credential from standard input and shows one web window seeded with it until a close is
 * asked for. The input is checked before any loop or window exists, so a run without a credential
 * ends with 0 and shows nothing. Loop, window and web view are then built in that order, each
 * needing the one before. A navigation decision ends the run through a flag, the close button
 * through a request to the loop; both reach the same handler.
 */
#include "main/viewer_mode.h"

#include <chrono>
#include <iostream>
#include <iterator>
#include <string>

#include "build_settings.h"
#include "common/utf8.h"
#include "main/web_view_profile.h"
#include "platform/event_loop.h"
#include "platform/open_uri.h"
#include "platform/web_window.h"
#include "shell/app_icons.h"
#include "viewer/viewer_credential.h"
#include "viewer/viewer_page.h"

namespace hx {

int runViewerWindow(const RunMode& mode) {
  // Whatever could be read counts; the parent closing its end is what marks the text complete.
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  if (!isValidUtf8(input))
    return 0;
  const auto credential = parseViewerCredential(input);
  if (!credential)
    return 0;

  auto loop = platform::createEventLoop();
  if (!loop) {
    std::cerr << "Halvex: " << loop.error() << '\n';
    return 1;
  }
  platform::EventLoop& events = **loop;

  platform::WindowOptions windowOptions;
  windowOptions.title = viewerWindowTitle(mode.titleSuffix);
  if (auto icon = windowIcon())
    windowOptions.icon = *icon;
  windowOptions.width = 1280;
  windowOptions.height = 800;
  // The loop is declared before the window and so destroyed after it, which keeps this reference
  // valid for the window's whole life.
  windowOptions.onCloseRequest = [&events] { events.deliverCloseRequest(); };
  auto window = platform::createWebWindow(windowOptions);
  if (!window) {
    std::cerr << "Halvex: " << window.error() << '\n';
    return 1;
  }

  // Set by the navigation decision, read by the loop on its next wake-up; both run on this thread.
  bool closeSignal = false;
  HomePageOpenLimit homePageLimit;
  platform::WebViewOptions view;
  view.profileFolder = webViewProfileFolder("WebView2-viewer-v2");
  view.startUrl = mode.viewerUrl;
  view.backgroundRgba = 0x000000ff;
  view.initScript = viewerSeedingScript(*credential);
  view.extraTrustedCaFile = std::string(settings::kDevCaFile);
  // Only Allow lets the view load the address. OpenHomePage opens the fixed address from the
  // settings, not the requested one, and when the limit refuses, the navigation is still
  // cancelled.
  view.allowNavigation = [&closeSignal, &homePageLimit](std::string_view url) {
    switch (viewerNavigationPolicy(url)) {
      case ViewerNavigation::Allow:
        return true;
      case ViewerNavigation::OpenHomePage:
        if (homePageLimit.allow(std::chrono::steady_clock::now()))
          (void)platform::openUriWithDefaultHandler(settings::kHomePage);
        return false;
      case ViewerNavigation::CancelAndClose:
        closeSignal = true;
        return false;
      case ViewerNavigation::Cancel:
        return false;
    }
    return false;
  };
  if (const auto built = (*window)->buildWebView(view); !built) {
    std::cerr << "Halvex: " << built.error() << '\n';
    return 1;
  }

  return events.run(
      [&closeSignal](platform::LoopInput input) -> std::optional<int> {
        if (closeSignal || std::holds_alternative<platform::CloseRequested>(input))
          return 0;
        return std::nullopt;
      },
      // A close signal takes effect at the next wake-up even when nothing else happens.
      [] { return true; });
}

}  // namespace hx
