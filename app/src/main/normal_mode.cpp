#include "main/normal_mode.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "agent/start_agent_at_launch.h"
#include "bridge/holders.h"
#include "bridge/start_bridge_workers.h"
#include "main/main_web_view.h"
#include "main/portal_offer_mode.h"
#include "main/web_view_profile.h"
#include "platform/desktop_app.h"
#include "platform/desktop_notifier.h"
#include "platform/event_loop.h"
#include "platform/process_info.h"
#include "platform/tray.h"
#include "platform/web_window.h"
#include "service/account_session.h"
#include "service/agent_enrolment.h"
#include "service/service_client.h"
#include "shell/app_icons.h"
#include "shell/consent_question_watch.h"
#include "shell/installer_waits_for_support.h"
#include "shell/ipc_ingress.h"
#include "shell/local_ui.h"
#include "shell/main_event_handler.h"
#include "shell/mayday_support_control.h"
#include "shell/startup_flags.h"
#include "shell/startup_log.h"
#include "shell/startup_recovery.h"
#include "shell/tray_menu.h"
#include "shell/tray_refresher.h"
#include "support/clock.h"
#include "update/self_update.h"
#include "viewer/viewer_credential.h"
#include "viewer/viewer_launch.h"

namespace hx {

namespace {

// The name of the desktop entry that the package installs, by which the desktop's shell knows the program.
constexpr const char* kDesktopAppId = "app.halvex.Halvex";

// Ends the process without exit handlers or static destructors. Other threads may be inside libcurl,
// GnuTLS or the service client at this moment (a request, the tray's refresh, an update download), and
// those would tear down the state under them; nothing of theirs needs to be unwound.
[[noreturn]] void endProcessNow(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}

// Start-up invariants whose failure ends the process (main reports them).
template <class T>
T required(Result<T> result) {
  if (!result)
    throw std::runtime_error(result.error());
  return std::move(*result);
}

void offerPortalHere(platform::EventLoop* loop) {
  // The dialog runs a nested loop; the application's events wait until it is answered.
  if (loop != nullptr)
    loop->holdAppEvents(true);
  offerPortalOnThisThread();
  if (loop != nullptr)
    loop->holdAppEvents(false);
}

std::optional<nlohmann::json> fetchMachines(const std::string& token) {
  const ServiceOutcome outcome = serviceRequest("GET", "/api/machines", token);
  if (!outcome.succeeded())
    return std::nullopt;
  auto body = readJsonBody(outcome.response);
  if (!body)
    return std::nullopt;
  return std::move(*body);
}

// The tray's Connect to, off the loop. From the tray a failure shows nothing; the page reports its own.
std::function<void()> askForTrayViewer(const std::string& token, const std::string& deviceId) {
  auto credential = requestViewerCredential(token, deviceId);
  if (!credential)
    return {};
  return [deviceId, credential = std::move(*credential)] {
    (void)launchViewerProcess(viewerUrlFor(deviceId), "Halvex", credential);
  };
}

}  // namespace

int runNormalMode(const ShellSeams& seams) {
  // Steps 1 to 3: the account session, the shared holders, and the agent when this PC is signed in or
  // enrolled.
  const auto mayday = std::make_shared<MaydayProcess>();
  const Holders holders{std::make_shared<AccountSessionHolder>(), std::make_shared<AgentProcessHolder>(),
                        mayday, keepSupportHistory(*mayday)};
  holders.session->state = loadAccountSession();
  // An update the agent asks for while Quick Support runs starts its installer only once support has ended.
  holders.agent->selfUpdate = [mayday = holders.mayday] {
    return runSelfUpdate(handOffAfterSupport(mayday, systemInstallerHandOff(), [] {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }));
  };
  startAgentIfSignedInOrEnrolled(*holders.session, *holders.agent);

  // Step 4: the event loop, on this thread.
  auto loop = required(platform::createEventLoop());
  platform::EventLoop& events = *loop;

  // Step 5: the tray. Its forwarders only post; the loop does the work.
  platform::TrayOptions trayOptions;
  trayOptions.icon = required(trayIcon());
  trayOptions.tooltip = std::string(kTrayTooltip);
  trayOptions.firstItem = {std::string(kOpenItemId), std::string(kOpenItemText), true};
  trayOptions.submenuText = std::string(kConnectToText);
  trayOptions.lastItem = {std::string(kQuitItemId), std::string(kQuitItemText), true};
  trayOptions.onMenuActivated = [proxy = events.proxy()](const std::string& id) {
    proxy->post(app_event::MenuActivated{id});
  };
  trayOptions.onPointerEvent = [proxy = events.proxy()] { proxy->post(app_event::TrayActivated{}); };
  auto tray = required(platform::createTray(trayOptions));

  // Step 6: the tray refresher, on a thread named so that its rounds can be told apart from idling.
  TrayRefresherServices refresherServices{holders.session, fetchMachines, readAgentDeviceId, [] {
                                            std::this_thread::sleep_for(std::chrono::seconds(30));
                                            return true;
                                          }};
  std::thread([proxy = events.proxy(), services = std::move(refresherServices)]() mutable {
    platform::nameThisThread("hx-tray-refresh");
    trayRefresher(std::move(proxy), std::move(services));
  }).detach();

  // The desktop's shell may quit the program where no tray is there to quit from; that takes the tray's
  // own quit step. A notice about a waiting helper leads back to the window.
  auto desktopApp = platform::registerDesktopApp(
      {kDesktopAppId, [proxy = events.proxy()] { proxy->post(app_event::DesktopQuit{}); }});
  auto notifier = platform::createDesktopNotifier(kDesktopAppId, [proxy = events.proxy()](std::string token) {
    proxy->post(app_event::NoticeOpened{std::move(token)});
  });
  holders.history->onEnded([proxy = events.proxy()](const std::string& summary) {
    proxy->post(app_event::SupportSessionEnded{summary});
  });
  std::thread(watchConsentQuestions, ConsentQuestionWatch(holders.mayday->shared, nowMillis), events.proxy())
      .detach();

  // Step 7: the main window.
  platform::WindowOptions windowOptions;
  windowOptions.title = "Halvex";
  windowOptions.icon = required(windowIcon());
  windowOptions.width = 720;
  windowOptions.height = 900;
  windowOptions.minimumSize = std::pair{620, 640};
  windowOptions.onCloseRequest = [&events] { events.deliverCloseRequest(); };
  windowOptions.desktopApp = desktopApp.get();
  auto window = required(platform::createWebWindow(windowOptions));

  // Steps 8 and 9: the two bridge workers and their queues.
  BridgeWorkers workers = startBridgeWorkers(holders, events.proxy());
  workers.general.detach();
  workers.localControl.detach();

  // Step 10: the readiness flags and the watchdog. Its dialog runs in a process of its own, because the
  // watchdog is there for the case where this loop never gets to draw one.
  auto flags = std::make_shared<StartupFlags>();
  std::thread([flags, wait = seams.startupWaits.watchdog] {
    runStartupWatchdog(StartupRecovery{*flags, appendStartupLog, offerPortalInOwnProcess}, wait);
  }).detach();

  // Step 11: the main web view.
  auto webView = localUiWebView(webViewProfileFolder("WebView2-main-v2"), seams,
                                MainIpcIngress{events.proxy(), workers.queues, flags, appendStartupLog});
  if (seams.allowAutomation)
    webView.onAutomationClose = [&tray] { tray->activateItem(kQuitItemId); };
  webView.onPageLoad = [](bool finished, std::string_view url) {
    appendStartupLog(std::string("main page ") + (finished ? "finished" : "started") + ": " +
                     std::string(url));
  };
  const auto built = window->buildWebView(webView);
  if (!built) {
    // Step 12.
    appendStartupLog("main WebView build failed: " + built.error());
    if (flags->claimPortalOffer())
      offerPortalHere(nullptr);
    std::cerr << "Halvex: " << built.error() << '\n';
    endProcessNow(1);
  }

  // Step 13.
  // The document that really loads here; the engine never shows it under an http origin.
  appendStartupLog("main WebView built with profile WebView2-main-v2 and origin " +
                   std::string(kLocalUiStartUrl));
  std::thread([proxy = events.proxy(), wait = seams.startupWaits.check] {
    std::this_thread::sleep_for(wait);
    proxy->post(app_event::StartupCheck{});
  }).detach();

  if (seams.quitFromTrayOnSignal)
    events.onSignal(SIGUSR1, [&tray] { tray->activateItem(kQuitItemId); });
  if (seams.closeWindowOnSignal)
    events.onSignal(SIGUSR2, [&window] { window->requestClose(); });
  std::string firstMachineItem;  // of the Connect to submenu, for the test build's signal
  if (seams.connectFromTrayOnSignal)
    events.onSignal(SIGWINCH, [&tray, &firstMachineItem] { tray->activateItem(firstMachineItem); });
  if (seams.blockLoopFor > std::chrono::milliseconds(0))
    std::thread([&events, busy = seams.blockLoopFor] {
      events.runOnLoopThread([busy] { std::this_thread::sleep_for(busy); });
    }).detach();

  // Step 14: the event loop, until the user quits.
  MaydaySupportControl support(holders.mayday, holders.history);
  MainEventHandler handler(MainEventServices{
      *window, support, flags, holders.session, appendStartupLog,
      [&tray, &firstMachineItem](const ConnectSubmenu::Content& content) {
        firstMachineItem = content.items.empty() ? "" : content.items.front().id;
        std::vector<platform::TrayItem> items;
        for (const auto& item : content.items)
          items.push_back({item.id, item.text, item.enabled});
        tray->setSubmenu(items, content.enabled);
      },
      [&tray] { return tray->hostAvailable(); }, [&events] { offerPortalHere(&events); }, events.proxy(),
      askForTrayViewer, [] { return std::chrono::steady_clock::now(); }, *notifier});
  const int status =
      events.run([&handler](platform::LoopInput input) { return handler.handle(std::move(input)); },
                 [&handler] { return handler.wantsWakeUps(); });
  endProcessNow(status);
}

}  // namespace hx
