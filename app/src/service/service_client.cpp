#include "service/service_client.h"

#include "build_settings.h"
#include "common/json_nesting.h"
#include "service/service_outcome.h"

namespace hx {

bool tokenCanBeSent(std::string_view token) {
  return token.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

ServiceOutcome transportFailure(std::string description) {
  ServiceOutcome outcome;
  outcome.kind = ServiceOutcome::Kind::TransportFailure;
  outcome.description = std::move(description);
  return outcome;
}

ServiceOutcome classifyResponse(ServiceResponse response) {
  ServiceOutcome outcome;
  outcome.response = std::move(response);
  if (outcome.response.status < 400) {
    outcome.kind = ServiceOutcome::Kind::Success;
  } else {
    outcome.kind = ServiceOutcome::Kind::StatusFailure;
    outcome.description = "the server answered with status " + std::to_string(outcome.response.status);
  }
  return outcome;
}

std::string serviceUrl(std::string_view path) {
  std::string url(settings::kServiceOrigin);
  url += path;
  return url;
}

ServiceOutcome serviceRequest(std::string_view method, std::string_view path, std::string_view token,
                              const std::optional<nlohmann::json>& body, std::chrono::milliseconds deadline) {
  ServiceCall call;
  call.method = std::string(method);
  call.url = serviceUrl(path);
  call.token = std::string(token);
  if (call.method == "POST")
    call.body = body;
  call.deadline = deadline;
  return performServiceCall(call);
}

bool keepAnswerPiece(ServiceResponse& response, std::string_view piece) {
  if (piece.size() > kAnswerSizeLimit - response.body.size()) {
    response.bodyOverLimit = true;
    std::string().swap(response.body);
    return false;
  }
  response.body.append(piece);
  return true;
}

Result<nlohmann::json> readJsonBody(const ServiceResponse& response) {
  if (response.bodyOverLimit)
    return failure("the answer is larger than " + std::to_string(kAnswerSizeLimit / (1024 * 1024)) + " MiB");
  try {
    return nlohmann::json::parse(response.body, refuseDeepNesting);
  } catch (const JsonTooDeep& error) {
    return failure(error.what());
  } catch (const nlohmann::json::exception& error) {
    std::string description = error.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; the rest reads as a sentence.
    if (const auto end = description.find("] ");
        description.starts_with("[json.exception.") && end != std::string::npos)
      description.erase(0, end + 2);
    return failure(std::move(description));
  }
}

}  // namespace hx
