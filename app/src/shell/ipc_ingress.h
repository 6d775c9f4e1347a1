// Where every message that a page posts through window.ipc.postMessage arrives.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/request_queues.h"
#include "common/event_loop_proxy.h"
#include "shell/startup_flags.h"

namespace hx {

// The main web view's ingress: only the local UI document may speak; its readiness message sets the flag
// and is told to the event loop, and everything else goes to the bridge unparsed.
struct MainIpcIngress {
  EventLoopProxy loop;
  RequestQueueSenders queues;
  std::shared_ptr<StartupFlags> flags;
  std::function<void(std::string_view)> log;

  void operator()(std::string text, std::string_view senderUrl) const;
};

// The smoke mode's ingress: only the readiness message from the local UI document counts.
struct SmokeIpcIngress {
  EventLoopProxy loop;

  void operator()(std::string text, std::string_view senderUrl) const;
};

}  // namespace hx
