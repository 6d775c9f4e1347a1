#include "shell/tray_viewer_requests.h"

#include <system_error>
#include <thread>

namespace hx {

void TrayViewerRequests::request(const std::string& token, std::uint64_t session,
                                 const std::string& deviceId) {
  if (!pending_.emplace(deviceId, session).second)
    return;
  // Detached, holding its own copies of everything it uses: Quit ends the process at once instead of
  // waiting for the service, and nothing of the loop's can be freed under the thread. If the loop has
  // ended by the time the answer comes, the post fails and no viewer opens.
  try {
    std::thread([loop = loop_, ask = ask_, token, deviceId] {
      loop->post(app_event::ViewerTicketArrived{deviceId, ask(token, deviceId)});
    }).detach();
  } catch (const std::system_error&) {
    pending_.erase(deviceId);  // the tray shows no failure; a later click tries again
  }
}

void TrayViewerRequests::arrived(const app_event::ViewerTicketArrived& answer, std::uint64_t currentSession,
                                 bool quitting) {
  const auto asked = pending_.find(answer.deviceId);
  if (asked == pending_.end())
    return;
  const bool sameSession = asked->second == currentSession;
  pending_.erase(asked);
  if (sameSession && !quitting && answer.openViewer)
    answer.openViewer();
}

}  // namespace hx
