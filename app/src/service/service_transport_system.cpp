// Service calls on the system's own HTTPS client (platform/https_transport.h), where the program brings
// none of its own. A development build's extra CA is not added here: such a build trusts what the system
// trusts, so a test system that is to reach the development service trusts its CA itself.
#include "platform/https_transport.h"
#include "service/service_client.h"
#include "service/service_outcome.h"

namespace hx {

ServiceOutcome performServiceExchange(const ServiceCall& call) {
  if (!tokenCanBeSent(call.token))
    return transportFailure(std::string(kUnsendableToken));
  platform::HttpsRequest request;
  request.method = call.method;
  request.url = call.url;
  if (!call.token.empty())
    request.headers.emplace_back("authorization", "Bearer " + call.token);
  if (call.method == "POST" && call.body) {
    request.body = call.body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.headers.emplace_back("Content-Type", "application/json");
  }
  request.deadline = call.deadline;
  request.stall = call.stall;

  ServiceResponse response;
  request.onHead = [&](long status, std::optional<std::uint64_t> declaredLength) {
    response.status = status;
    return !call.onResponseHead || call.onResponseHead(status, declaredLength);
  };
  request.onBody = [&](std::string_view piece) {
    if (!call.bodySink)
      return keepAnswerPiece(response, piece);
    if (response.status < 400)
      return call.bodySink(piece);
    const std::size_t room = kFailureBodyLimit - std::min(kFailureBodyLimit, response.body.size());
    response.body.append(piece.substr(0, room));
    return true;
  };
  const auto reply = platform::sendHttpsRequest(request);
  if (response.bodyOverLimit)
    return classifyResponse(std::move(response));
  if (!reply)
    return transportFailure(reply.error());
  response.status = reply->status;
  response.location = reply->location;
  return classifyResponse(std::move(response));
}

}  // namespace hx
