/*
 * Each worker takes request texts from its own queue, turns each into a reply text and posts that
 * to the event loop, which ties replies to requests by id. Both share one loop and differ only in
 * the handler they pass to it.
 */
#include "bridge/bridge_workers.h"

#include "bridge/reply.h"

namespace hx {

using nlohmann::json;

std::string serveRequest(std::string_view requestText, const RequestHandler& handle) {
  const Result<Req> request = parseReq(requestText);
  // Text that fails to parse still gets a reply, so the page is not left waiting.
  json reply = request ? handle(*request) : errorReply("bad request: " + request.error());
  // A reply that is not an object (a fleet answer that is an array) travels without an id.
  if (reply.is_object())
    reply["id"] = requestId(requestText);
  return serializeReply(reply);
}

namespace {

void serveQueue(RequestReceiver& queue, const EventLoopProxy& loop, const RequestHandler& handle) {
  while (auto requestText = queue.receive()) {
    // A refused post means the event loop has ended, so the worker stops, leaving queued requests
    // unserved.
    if (!loop->post(app_event::Reply{serveRequest(*requestText, handle)}))
      return;
  }
}

}  // namespace

void generalWorker(RequestReceiver queue, EventLoopProxy loop, RequestHandler dispatch) {
  serveQueue(queue, loop, dispatch);
}

void localControlWorker(RequestReceiver queue, EventLoopProxy loop, RequestHandler handleLocalControl) {
  // Capturing by reference works because serveQueue returns before the parameter goes away.
  const RequestHandler guarded = [&handleLocalControl](const Req& request) {
    if (std::holds_alternative<req::RespondMayday>(request) ||
        std::holds_alternative<req::StopMayday>(request) ||
        std::holds_alternative<req::EndMaydayNow>(request)) {
      return handleLocalControl(request);
    }
    return errorReply("request was routed to the wrong local-control queue");
  };
  serveQueue(queue, loop, guarded);
}

}  // namespace hx
