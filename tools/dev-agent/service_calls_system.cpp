// The stand-in's HTTPS calls on the system's own client (WinHTTP), where Debian packages no libcurl. The
// development CA is trusted by the test profile itself, as for the program.
#include <chrono>

#include "platform/https_transport.h"
#include "service_calls.h"

namespace hx::devagent {

using nlohmann::json;

void prepareServiceCalls() {}

Answer callService(const std::string& path, const std::optional<json>& body, const std::string& bearer) {
  platform::HttpsRequest request;
  request.method = body ? "POST" : "GET";
  request.url = serviceOrigin() + path;
  request.headers.emplace_back("Content-Type", "application/json");
  if (!bearer.empty())
    request.headers.emplace_back("Authorization", "Bearer " + bearer);
  if (body)
    request.body = body->dump();
  request.deadline = std::chrono::seconds(20);
  Answer answer;
  request.onBody = [&answer](std::string_view piece) {
    answer.body.append(piece);
    return true;
  };
  if (const auto reply = platform::sendHttpsRequest(request))
    answer.status = reply->status;
  else
    answer.failure = reply.error();
  return answer;
}

}  // namespace hx::devagent
