#include "shell/tray_viewer_requests.h"

#include <system_error>
#include <thread>

namespace hx {

void TrayViewerRequests::request(const std::string& token, const std::string& deviceId) {
  if (!pending_.insert(deviceId).second)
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

void TrayViewerRequests::arrived(const app_event::ViewerTicketArrived& answer) {
  pending_.erase(answer.deviceId);
  if (answer.openViewer)
    answer.openViewer();
}

}  // namespace hx
