/*
 * Lists, removes and powers machines through the service, one request per call. Each function
 * refuses an empty token before sending, then turns the outcome into a result or a message, with
 * particular statuses picked out before the general failure text. No state is kept between calls,
 * and the session is not changed on a 401.
 */
#include "service/machine_requests.h"

#include "service/idempotency_key.h"
#include "service/service_client.h"

namespace hx {

namespace {

using nlohmann::json;

constexpr const char* kSessionExpired = "your session expired — sign in again";
constexpr const char* kNotYours = "that isn't one of your machines";
constexpr const char* kSignInToChange = "sign in again to change your machines";

}  // namespace

Result<json> listMachines(std::string_view token, std::chrono::milliseconds deadline) {
  if (token.empty())
    return failure("sign in again to list your machines");
  const ServiceOutcome outcome = serviceRequest("GET", "/api/machines", token, std::nullopt, deadline);
  // Has to come before the general test below, which would also catch a 401 and report it as an
  // unreachable server.
  if (outcome.kind == ServiceOutcome::Kind::StatusFailure && outcome.response.status == 401)
    return failure(kSessionExpired);
  if (!outcome.succeeded())
    return failure("couldn't reach the server: " + outcome.description);
  auto body = readJsonBody(outcome.response);
  if (!body)
    return failure("bad response: " + body.error());
  // An answer without a "machines" array lists no machines rather than failing.
  if (!body->is_object() || !body->contains("machines") || !body->at("machines").is_array())
    return json::array();
  return std::move(body->at("machines"));
}

Outcome removeMachine(std::string_view token, std::string_view deviceId, std::chrono::milliseconds deadline) {
  if (token.empty())
    return failure(kSignInToChange);
  const ServiceOutcome outcome =
      serviceRequest("POST", "/api/remove", token, json{{"deviceId", deviceId}}, deadline);
  // Success alone decides; the body of the reply is not read.
  if (outcome.succeeded())
    return {};
  if (outcome.kind == ServiceOutcome::Kind::StatusFailure) {
    if (outcome.response.status == 401)
      return failure(kSessionExpired);
    if (outcome.response.status == 403)
      return failure(kNotYours);
  }
  return failure("couldn't remove it: " + outcome.description);
}

Outcome powerMachine(std::string_view token, std::string_view deviceId, std::string_view action,
                     std::chrono::milliseconds deadline) {
  if (token.empty())
    return failure(kSignInToChange);
  // A new key is made on every call, so calling again with the same device and action sends a
  // different key. The action goes out as given, without a check here.
  const json body{{"deviceId", deviceId}, {"action", action}, {"idempotencyKey", newIdempotencyKey("power")}};
  const ServiceOutcome outcome = serviceRequest("POST", "/api/power", token, body, deadline);
  if (outcome.succeeded())
    return {};
  if (outcome.kind == ServiceOutcome::Kind::StatusFailure) {
    switch (outcome.response.status) {
      case 401:
        return failure(kSessionExpired);
      case 403:
        return failure(kNotYours);
      // Only this request gives 409 a meaning of its own; removeMachine reports it with its
      // general message.
      case 409:
        return failure("that machine is offline");
      // Other statuses leave the switch and share the last message with transport failures.
      default:
        break;
    }
  }
  return failure("couldn't send that: " + outcome.description);
}

}  // namespace hx
