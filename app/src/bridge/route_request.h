#pragma once

#include <string>

#include "bridge/request_queues.h"

namespace hx {

// Puts a request text on the local-control queue when its "cmd" is "stopMayday" or "respondMayday",
// so that consent answers and stops never wait behind a slow general request; everything else,
// malformed text included, goes to the general queue. A queue whose worker has ended drops the text.
void routeRequest(const RequestQueueSenders& queues, std::string requestText);

}  // namespace hx
