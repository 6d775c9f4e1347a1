// The two threads that serve bridge requests, one request at a time each, in arrival order.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/req.h"
#include "bridge/request_queues.h"
#include "common/event_loop_proxy.h"

namespace hx {

// Builds the reply object for a parsed request.
using RequestHandler = std::function<nlohmann::json(const Req&)>;

// The whole reply text for one request text: parse, handle, add the id, serialise.
std::string serveRequest(std::string_view requestText, const RequestHandler& handle);

// Serves the general queue with the dispatcher until every sender is gone or the event loop has ended.
void generalWorker(RequestReceiver queue, EventLoopProxy loop, RequestHandler dispatch);

// Serves the local-control queue. Only respondMayday and stopMayday reach `handleLocalControl`;
// anything else that ends up here is answered with an error.
void localControlWorker(RequestReceiver queue, EventLoopProxy loop, RequestHandler handleLocalControl);

}  // namespace hx
