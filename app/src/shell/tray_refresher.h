// The thread that keeps the tray's Connect to submenu current.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/event_loop_proxy.h"
#include "service/account_session_holder.h"

namespace hx {

struct TrayRefresherServices {
  std::shared_ptr<AccountSessionHolder> session;
  // GET "/api/machines" with the token; nothing on a transport failure, a failure status or a body that is
  // not JSON.
  std::function<std::optional<nlohmann::json>(const std::string& token)> fetchMachines;
  // This PC's device id from the agent's file; empty when it names none.
  std::function<std::string()> readThisDeviceId;
  // Waits until the next round (30 seconds); false ends the refresher.
  std::function<bool()> pause;
};

// Fetches at once and then after every pause; each answer is posted as `Machines`. Failures leave the
// submenu as it is and are retried after the pause, silently.
void trayRefresher(EventLoopProxy loop, TrayRefresherServices services);

}  // namespace hx
