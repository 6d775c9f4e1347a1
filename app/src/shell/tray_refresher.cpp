/*
 * Repeats a round of fetch, post and pause, reading the account token afresh each time and
 * releasing its lock before the fetch.
 */
#include "shell/tray_refresher.h"

#include <mutex>

#include "shell/tray_menu.h"

namespace hx {

void trayRefresher(EventLoopProxy loop, TrayRefresherServices services) {
  do {
    std::string token;
    {
      std::lock_guard guard(services.session->lock);
      token = services.session->state.token;
    }
    // Here continue jumps to the loop condition, so a round without a token still pauses.
    if (token.empty())
      continue;
    const auto answer = services.fetchMachines(token);
    if (!answer)
      continue;
    loop->post(app_event::Machines{machineEntriesFromAnswer(*answer, services.readThisDeviceId())});
  } while (services.pause());
}

}  // namespace hx
