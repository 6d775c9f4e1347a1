/*
 * Runs one named fleet operation: looks it up in a fixed table, prepares the body, copies the
 * token out of the shared session and sends the request. The service's JSON comes back unchanged,
 * and each kind of failure becomes a message. An unknown name or a missing token ends the call
 * before anything is sent.
 */
#include "service/handle_fleet.h"

#include <array>
#include <mutex>
#include <string>

#include "service/idempotency_key.h"
#include "service/service_client.h"

namespace hx {

namespace {

using nlohmann::json;

struct FleetOp {
  std::string_view name;
  std::string_view method;
  std::string_view path;
  bool addsIdempotencyKey;
};

// "watches" and "watch" share a path and differ by method. The body is sent only for "POST" rows.
constexpr std::array kFleetOps = {
    FleetOp{"wake", "POST", "/api/wake", true},
    FleetOp{"rename", "POST", "/api/rename", false},
    FleetOp{"stats", "GET", "/api/fleet/stats", false},
    FleetOp{"search", "POST", "/api/fleet/search", false},
    FleetOp{"peek", "POST", "/api/fleet/peek", false},
    FleetOp{"throw", "POST", "/api/fleet/throw", true},
    FleetOp{"send", "POST", "/api/fleet/send", true},
    FleetOp{"watches", "GET", "/api/watches", false},
    FleetOp{"watch", "POST", "/api/watches", false},
    FleetOp{"disconnect", "POST", "/api/disconnect", false},
};

const FleetOp* findOp(std::string_view name) {
  for (const FleetOp& op : kFleetOps)
    if (op.name == name)
      return &op;
  return nullptr;
}

// Prefers the service's own "error" text. Without one, a reply with status 503 gives "request
// failed (503)".
std::string statusFailureMessage(const ServiceResponse& response) {
  if (auto body = readJsonBody(response); body && body->is_object()) {
    if (const auto error = body->find("error"); error != body->end() && error->is_string())
      return error->get<std::string>();
  }
  return "request failed (" + std::to_string(response.status) + ")";
}

}  // namespace

Result<json> handleFleet(std::string_view opName, const json& body, AccountSessionHolder& session,
                         std::chrono::milliseconds deadline) {
  const FleetOp* op = findOp(opName);
  if (op == nullptr)
    return failure("unknown fleet op: " + std::string(opName));

  json sent = body;
  // A key the caller supplied is kept, so a repeat of the same request can carry the same key.
  if (op->addsIdempotencyKey && sent.is_object() && !sent.contains("idempotencyKey"))
    sent["idempotencyKey"] = newIdempotencyKey(op->name);

  std::string token;
  {
    // The lock covers only the copy; held during the request, it would block other users of the
    // session for up to the whole deadline.
    std::lock_guard guard(session.lock);
    token = session.state.token;
  }
  if (token.empty())
    return failure("sign in again to use this");

  std::optional<json> payload;
  if (op->method == "POST")
    payload = std::move(sent);
  const ServiceOutcome outcome = serviceRequest(op->method, op->path, token, payload, deadline);
  switch (outcome.kind) {
    case ServiceOutcome::Kind::Success: {
      auto answer = readJsonBody(outcome.response);
      if (!answer)
        return failure("bad response: " + answer.error());
      return std::move(*answer);
    }
    case ServiceOutcome::Kind::StatusFailure:
      // Tested before the general message, so the service's own text for a 401 is not shown.
      if (outcome.response.status == 401)
        return failure("your session expired — sign in again");
      return failure(statusFailureMessage(outcome.response));
    case ServiceOutcome::Kind::TransportFailure:
      break;
  }
  return failure("couldn't reach the server: " + outcome.description);
}

}  // namespace hx
