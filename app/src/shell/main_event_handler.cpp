#include "shell/main_event_handler.h"

#include <mutex>

#include "bridge/reply.h"
#include "shell/startup_recovery.h"

namespace hx {

std::optional<int> MainEventHandler::handle(platform::LoopInput input) {
  std::optional<int> exitStatus;
  if (auto* event = std::get_if<AppEvent>(&input))
    exitStatus = handleEvent(std::move(*event));
  else if (std::holds_alternative<platform::CloseRequested>(input))
    closeStep();
  if (exitStatus)
    return exitStatus;
  // A wait that this same input began is checked at once, so a revocation that is already
  // confirmed finishes it without another wake-up.
  return pendingCheck();
}

std::optional<int> MainEventHandler::handleEvent(AppEvent event) {
  if (auto* reply = std::get_if<app_event::Reply>(&event)) {
    services_.window.evaluateScript(replyDeliveryScript(reply->text));
  } else if (auto* machines = std::get_if<app_event::Machines>(&event)) {
    services_.showConnectSubmenu(connectSubmenu_.rebuild(machines->machines));
  } else if (auto* menu = std::get_if<app_event::MenuActivated>(&event)) {
    return onMenuItem(menu->itemId);
  } else if (std::holds_alternative<app_event::TrayActivated>(event)) {
    services_.window.showWindow();
  } else if (std::holds_alternative<app_event::UiReady>(event)) {
    if (!uiReadyLogged_) {
      uiReadyLogged_ = true;
      services_.log("main UI ready after first paint");
    }
  } else if (auto* ticket = std::get_if<app_event::ViewerTicketArrived>(&event)) {
    viewers_.arrived(*ticket, currentSession(), quitPending_);
  } else if (std::holds_alternative<app_event::DesktopQuit>(event)) {
    return quitStep();
  } else if (auto* opened = std::get_if<app_event::NoticeOpened>(&event)) {
    services_.window.showWindow(opened->activationToken);
  } else if (auto* question = std::get_if<app_event::ConsentQuestionChanged>(&event)) {
    onConsentQuestion(question->question);
  } else if (auto* ended = std::get_if<app_event::SupportSessionEnded>(&event)) {
    // The page shows the summary itself; only a user who cannot see it is told outside the window.
    if (!services_.window.inForeground())
      services_.notifier.show({std::string(kSupportEndedNoticeTitle), ended->summary});
  } else if (std::holds_alternative<app_event::StartupCheck>(event)) {
    runStartupCheck(StartupRecovery{*services_.flags, services_.log, services_.offerPortal},
                    [this](std::string_view title) { services_.window.setWindowTitle(title); });
  }
  return std::nullopt;
}

std::optional<int> MainEventHandler::onMenuItem(const std::string& itemId) {
  if (itemId == kOpenItemId) {
    services_.window.showWindow();
    return std::nullopt;
  }
  if (itemId == kQuitItemId)
    return quitStep();
  // A program that is quitting opens no viewer.
  if (const MachineItem* machine = connectSubmenu_.find(itemId); machine != nullptr && !quitPending_) {
    std::string token;
    std::uint64_t session = 0;
    {
      std::lock_guard guard(services_.session->lock);
      token = services_.session->state.token;
      session = services_.session->generation;
    }
    viewers_.request(token, session, machine->deviceId);
  }
  return std::nullopt;
}

std::uint64_t MainEventHandler::currentSession() {
  std::lock_guard guard(services_.session->lock);
  return services_.session->generation;
}

// A question the user already sees needs no notice; the notice goes with the question (answered, expired,
// withdrawn) and a new question replaces it. It never answers: it only leads to the window.
void MainEventHandler::onConsentQuestion(const std::optional<std::string>& question) {
  if (question && !services_.window.inForeground())
    services_.notifier.show({*question, std::string(kConsentNoticeBody)});
  else
    services_.notifier.withdraw();
}

void MainEventHandler::putWindowAway() {
  if (services_.trayShown())
    services_.window.hideWindow();
  else
    services_.window.minimiseWindow();
}

void MainEventHandler::closeStep() {
  switch (services_.support.beginSafeClose()) {
    case QuickSupportControl::SafeStop::Started:
      beginWaiting();
      closePending_ = true;
      services_.window.showWindow();
      services_.window.evaluateScript(kStoppingForQuitScript);
      return;
    case QuickSupportControl::SafeStop::Overdue:
      beginWaiting();
      closePending_ = true;
      offerToEndSupport();
      return;
    case QuickSupportControl::SafeStop::Failed:
      services_.window.showWindow();
      services_.window.evaluateScript(kStopFailedScript);
      return;
    case QuickSupportControl::SafeStop::NotNeeded:
      services_.window.evaluateScript(kCredentialRetiredScript);
      putWindowAway();
      return;
  }
}

std::optional<int> MainEventHandler::quitStep() {
  switch (services_.support.beginSafeQuit()) {
    case QuickSupportControl::SafeStop::Started:
      beginWaiting();
      services_.window.showWindow();
      quitPending_ = true;
      closePending_ = false;
      services_.window.evaluateScript(kStoppingForQuitScript);
      return std::nullopt;
    case QuickSupportControl::SafeStop::Overdue:
      beginWaiting();
      quitPending_ = true;
      closePending_ = false;
      offerToEndSupport();
      return std::nullopt;
    case QuickSupportControl::SafeStop::Failed:
      services_.window.showWindow();
      quitPending_ = false;
      services_.window.evaluateScript(kStopFailedScript);
      return std::nullopt;
    case QuickSupportControl::SafeStop::NotNeeded:
      break;
  }
  return 0;
}

void MainEventHandler::beginWaiting() {
  // A quit that follows a pending close keeps the close's wait, and its offer.
  if (quitPending_ || closePending_)
    return;
  stopSentAt_ = services_.now();
  endOffered_ = false;
}

void MainEventHandler::offerToEndSupport() {
  endOffered_ = true;
  services_.window.showWindow();
  services_.window.evaluateScript(kStopOverdueScript);
}

void MainEventHandler::endWaiting() {
  quitPending_ = false;
  closePending_ = false;
  endOffered_ = false;
}

std::optional<int> MainEventHandler::pendingCheck() {
  if (!quitPending_ && !closePending_)
    return std::nullopt;
  const auto [revoked, running, processEnded] = services_.support.readRevocation();
  // Once the window has offered to end the support process, its end (by the offer's button or by itself)
  // finishes the close or quit like a confirmation: the helper's access is gone, and the user has been
  // told that the revocation could not be confirmed. The process counts as ended once it is reaped, even
  // while something it started still holds its output open and its reader waits.
  if (revoked || ((!running || processEnded) && endOffered_)) {
    if (quitPending_)
      return 0;
    endWaiting();
    services_.window.evaluateScript(kCredentialRetiredScript);
    putWindowAway();
  } else if (!running || (processEnded && !endOffered_ && services_.now() - stopSentAt_ >= kRevocationWait)) {
    // Ended without confirming; past the bound, a revocation line would have been read by now.
    endWaiting();
    services_.window.showWindow();
    services_.window.evaluateScript(kStopFailedScript);
  } else if (!endOffered_ && services_.now() - stopSentAt_ >= kRevocationWait) {
    offerToEndSupport();
  }
  return std::nullopt;
}

}  // namespace hx
