/*
 * Sorts page messages by sender first and content second, so text from another document is dropped
 * before it is parsed.
 */
#include "shell/ipc_ingress.h"

#include "bridge/route_request.h"
#include "shell/local_ui.h"

namespace hx {

void MainIpcIngress::operator()(std::string text, std::string_view senderUrl) const {
  if (!isLocalUiDocument(senderUrl)) {
    log("rejected IPC from a non-local document");
    return;
  }
  if (isUiReadyMessage(text)) {
    // Set before the post, so the watchdog thread sees readiness even while the loop is stuck.
    flags->uiReadySeen.store(true);
    loop->post(app_event::UiReady{});
    return;
  }
  routeRequest(queues, std::move(text));
}

void SmokeIpcIngress::operator()(std::string text, std::string_view senderUrl) const {
  if (isLocalUiDocument(senderUrl) && isUiReadyMessage(text))
    loop->post(app_event::UiReady{});
}

}  // namespace hx
