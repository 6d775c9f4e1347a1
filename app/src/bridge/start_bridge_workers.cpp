/*
 * Wires two independent channels, each drained by its own thread. The receivers move into the
 * threads and the senders go back to the caller.
 */
#include "bridge/start_bridge_workers.h"

#include "bridge/bridge_workers.h"
#include "bridge/dispatch_request.h"

namespace hx {

BridgeWorkers startBridgeWorkers(const Holders& holders, const EventLoopProxy& loop) {
  auto [generalSender, generalReceiver] = makeChannel<std::string>();
  // The lambda captures holders by value because the thread runs on after this call, when the
  // reference may be gone.
  std::thread general(generalWorker, std::move(generalReceiver), loop,
                      [holders](const Req& request) { return dispatchRequest(request, holders); });

  auto [localSender, localReceiver] = makeChannel<std::string>();
  std::thread localControl(localControlWorker, std::move(localReceiver), loop,
                           [holders](const Req& request) { return dispatchLocalControl(request, holders); });

  return BridgeWorkers{
      {std::move(generalSender), std::move(localSender)}, std::move(general), std::move(localControl)};
}

}  // namespace hx
