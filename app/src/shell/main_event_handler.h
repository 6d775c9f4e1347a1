// What the main event loop does with each input: the application's events, the close button, and the
// waiting for Quick Support's revocation before a close or quit completes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop_notifier.h"
#include "platform/event_loop.h"
#include "platform/web_window.h"
#include "service/account_session_holder.h"
#include "shell/quick_support_control.h"
#include "shell/startup_flags.h"
#include "shell/tray_menu.h"
#include "shell/tray_viewer_requests.h"

namespace hx {

inline constexpr std::string_view kCredentialRetiredScript =
    "window.__hxMaydayCredentialRetired&&window.__hxMaydayCredentialRetired()";
inline constexpr std::string_view kStoppingForQuitScript =
    "window.__hxMaydayStoppingForQuit&&window.__hxMaydayStoppingForQuit()";
inline constexpr std::string_view kStopFailedScript =
    "window.__hxMaydayStopFailed&&window.__hxMaydayStopFailed()";
inline constexpr std::string_view kStopOverdueScript =
    "window.__hxMaydayStopOverdue&&window.__hxMaydayStopOverdue()";

// The notice's text under the helper's question; the window holds the answers.
inline constexpr std::string_view kConsentNoticeBody = "Open Halvex to answer.";

// The title of the notice that says who was on this PC, once a Quick Support attempt has ended.
inline constexpr std::string_view kSupportEndedNoticeTitle = "Quick Support ended";

// How long a close or quit waits for the revocation before the window offers to end the support process.
inline constexpr std::chrono::seconds kRevocationWait{20};

struct MainEventServices {
  platform::WindowControl& window;
  QuickSupportControl& support;
  std::shared_ptr<StartupFlags> flags;
  std::shared_ptr<AccountSessionHolder> session;
  std::function<void(std::string_view)> log;
  // Replaces the tray's Connect to submenu.
  std::function<void(const ConnectSubmenu::Content&)> showConnectSubmenu;
  // Whether a tray shows the icon; without one, closing minimises so the window is never lost.
  std::function<bool()> trayShown;
  // The startup check's recovery offer, on this thread.
  std::function<void()> offerPortal;
  // The loop itself, for answers that come back from threads this handler starts.
  EventLoopProxy loop;
  // The tray's Connect to, run off the loop.
  AskForViewer askForViewer;
  std::function<std::chrono::steady_clock::time_point()> now;
  // Announces a waiting Quick Support question, and the summary of an ended attempt, while the window is
  // out of sight.
  platform::DesktopNotifier& notifier;
};

class MainEventHandler {
 public:
  explicit MainEventHandler(MainEventServices services)
      : services_(std::move(services)), viewers_(services_.loop, services_.askForViewer) {}

  // Handles one input; an exit status when the process is to end.
  std::optional<int> handle(platform::LoopInput input);

  // While a close or quit waits for the revocation, the loop must wake every 100 milliseconds.
  bool wantsWakeUps() const { return quitPending_ || closePending_; }

 private:
  std::optional<int> handleEvent(AppEvent event);
  std::optional<int> onMenuItem(const std::string& itemId);
  // The account session's generation, read under its lock.
  std::uint64_t currentSession();
  void closeStep();
  std::optional<int> quitStep();
  std::optional<int> pendingCheck();
  void onConsentQuestion(const std::optional<std::string>& question);
  void beginWaiting();
  void offerToEndSupport();
  void endWaiting();
  void putWindowAway();

  MainEventServices services_;
  ConnectSubmenu connectSubmenu_;
  TrayViewerRequests viewers_;
  bool quitPending_ = false;
  bool closePending_ = false;
  // When the first stop of the current wait was sent, and whether the window has since offered to end
  // the support process.
  std::chrono::steady_clock::time_point stopSentAt_;
  bool endOffered_ = false;
  bool uiReadyLogged_ = false;
};

}  // namespace hx
