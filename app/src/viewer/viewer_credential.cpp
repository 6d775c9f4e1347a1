/*
 * Turns JSON into a ViewerCredential, and gets one from the service with a POST.
 * requestViewerCredential makes the call and sorts its outcome; a successful body goes to
 * readTicketAnswer, which parses it, has readViewerCredential check its shape, and then refuses an
 * empty ticket, refreshId or refreshToken. parseViewerCredential shares the shape check but
 * accepts empty strings. Nothing is kept between calls, and failures travel back as text.
 */
#include "viewer/viewer_credential.h"

#include <array>

#include "common/strict_json.h"
#include "service/service_client.h"

namespace hx {

namespace {

using nlohmann::json;

// Each position is also the index readViewerCredential passes, from 0 for ticket to 4 for
// refreshExpiresAt. Reordering the names here alone would fill fields from the wrong object
// members.
constexpr std::array<const char*, 5> kMembers{"ticket", "deviceId", "refreshId", "refreshToken",
                                              "refreshExpiresAt"};

// The pointer refers into value, which must outlive it. An array is indexed without a bounds
// check, so callers must first have established that it holds five elements, as
// readViewerCredential does.
Result<const json*> member(const json& value, std::size_t index) {
  if (value.is_array())
    return &value[index];
  const auto found = value.find(kMembers[index]);
  if (found == value.end())
    return failure(std::string("missing member ") + kMembers[index]);
  return &*found;
}

Result<std::string> text(const json& value, std::size_t index) {
  auto found = member(value, index);
  if (!found)
    return failure(found.error());
  if (!(*found)->is_string())
    return failure(std::string(kMembers[index]) + " is not a string");
  return (*found)->get<std::string>();
}

}  // namespace

Result<ViewerCredential> readViewerCredential(const json& value) {
  if (!value.is_object() && !(value.is_array() && value.size() == kMembers.size()))
    return failure("expected an object or an array of five values");
  ViewerCredential credential;
  for (auto [index, target] :
       {std::pair{0u, &credential.ticket}, std::pair{1u, &credential.deviceId},
        std::pair{2u, &credential.refreshId}, std::pair{3u, &credential.refreshToken}}) {
    auto read = text(value, index);
    if (!read)
      return failure(read.error());
    *target = std::move(*read);
  }
  auto expiry = member(value, 4);
  if (!expiry)
    return failure(expiry.error());
  if (!(*expiry)->is_number())
    return failure("refreshExpiresAt is not a number");
  credential.refreshExpiresAt = (*expiry)->get<double>();
  return credential;
}

Result<ViewerCredential> parseViewerCredential(std::string_view text) {
  auto value = parseJsonText(text);
  if (!value)
    return failure(value.error().description);
  return readViewerCredential(*value);
}

Result<ViewerCredential> requestViewerCredential(std::string_view token, std::string_view target,
                                                 std::chrono::milliseconds deadline) {
  if (token.empty())
    return failure("sign in again before connecting");
  const ServiceOutcome outcome =
      serviceRequest("POST", "/api/viewer-ticket", token, json{{"deviceId", std::string(target)}}, deadline);
  switch (outcome.kind) {
    case ServiceOutcome::Kind::TransportFailure:
      return failure("couldn't authorize the session: " + outcome.description);
    // The service's own message wins when the body is an object with a string "error". Otherwise
    // only the status is reported: 503 gives "session authorization failed (503)".
    case ServiceOutcome::Kind::StatusFailure: {
      const auto body = readJsonBody(outcome.response);
      if (body && body->is_object()) {
        const auto error = body->find("error");
        if (error != body->end() && error->is_string())
          return failure(error->get<std::string>());
      }
      return failure("session authorization failed (" + std::to_string(outcome.response.status) + ")");
    }
    case ServiceOutcome::Kind::Success:
      break;
  }
  if (outcome.response.bodyOverLimit)
    return failure("the server returned an unreadable session ticket: " +
                   readJsonBody(outcome.response).error());
  return readTicketAnswer(outcome.response.body);
}

Result<ViewerCredential> readTicketAnswer(std::string_view answer) {
  const auto body = parseJsonText(answer);
  if (!body) {
    // Only text that is not JSON counts as unreadable; other parse failures share the "incomplete"
    // wording with missing or mistyped members.
    const std::string prefix = body.error().kind == JsonTextError::Kind::Syntax
                                   ? "the server returned an unreadable session ticket: "
                                   : "the server returned an incomplete session credential: ";
    return failure(prefix + body.error().description);
  }
  auto credential = readViewerCredential(*body);
  if (!credential)
    return failure("the server returned an incomplete session credential: " + credential.error());
  // deviceId is left out of this test, so an answer with an empty one still passes.
  if (credential->ticket.empty() || credential->refreshId.empty() || credential->refreshToken.empty())
    return failure("the server did not issue a complete session credential");
  return credential;
}

}  // namespace hx
