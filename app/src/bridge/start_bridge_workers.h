#pragma once

#include <thread>

#include "bridge/holders.h"
#include "bridge/request_queues.h"
#include "common/event_loop_proxy.h"

namespace hx {

struct BridgeWorkers {
  RequestQueueSenders queues;  // for the IPC ingress; dropping every copy lets the workers end
  std::thread general;
  std::thread localControl;
};

// Creates both queues and starts the general and the local-control workers with the real dispatcher.
// Throws std::system_error when a thread cannot be started, which is fatal at start-up.
BridgeWorkers startBridgeWorkers(const Holders& holders, const EventLoopProxy& loop);

}  // namespace hx
