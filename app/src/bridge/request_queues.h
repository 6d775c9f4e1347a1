// The two request queues between the page's IPC ingress and the bridge workers. Items are the raw
// request texts as the page posted them.
#pragma once

#include <string>

#include "common/channel.h"

namespace hx {

using RequestSender = Sender<std::string>;
using RequestReceiver = Receiver<std::string>;

struct RequestQueueSenders {
  RequestSender general;
  RequestSender localControl;
};

}  // namespace hx
