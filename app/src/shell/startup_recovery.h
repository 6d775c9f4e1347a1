// The start-up watchdog, the startup check and the offer to use the browser portal instead.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "shell/startup_flags.h"

namespace hx {

inline constexpr std::string_view kRecoveryCaption = "Halvex startup recovery";
inline constexpr std::string_view kRecoveryQuestion =
    "Halvex could not start its built-in window. Open the secure Halvex portal in your browser instead?";
inline constexpr std::string_view kRecoveryWindowTitle = "Halvex \u2014 startup recovery";

// What the startup log says when the page was not ready in time, from the check and from the watchdog.
inline constexpr std::string_view kStartupCheckLogLine = "main UI startup timed out; offering browser portal";
inline constexpr std::string_view kWatchdogLogLine =
    "main UI startup exceeded ten seconds; offering browser portal";

// How long after the main web view is built the check runs, and how long the watchdog sleeps first.
inline constexpr std::chrono::milliseconds kStartupCheckDelay = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kWatchdogDelay = std::chrono::seconds(10);

// The public home page followed by "portal.html".
std::string portalAddress();

struct PortalOfferServices {
  // Shows a warning question with Yes and No and waits for the answer; true for Yes.
  std::function<bool(std::string_view caption, std::string_view question)> askYesNo;
  // Starts the browser on the address without waiting; failures are the caller's to ignore.
  std::function<void(std::string_view address)> openInBrowser;
};

// Asks, and on Yes opens the portal in the browser. Nothing is reported either way.
void offerBrowserPortal(const PortalOfferServices& services);

struct StartupRecovery {
  StartupFlags& flags;
  std::function<void(std::string_view)> log;
  std::function<void()> offerPortal;
};

// The event loop's check when `StartupCheck` arrives: offers the portal and retitles the window unless the
// page is ready or the offer was already made.
void runStartupCheck(const StartupRecovery& recovery,
                     const std::function<void(std::string_view)>& setWindowTitle);

// The watchdog thread's body: waits, then offers the portal unless the page is ready or the offer was made.
// Its `offerPortal` must not need the event loop, which may be the very thing that is stuck.
void runStartupWatchdog(const StartupRecovery& recovery, std::chrono::milliseconds wait);

}  // namespace hx
