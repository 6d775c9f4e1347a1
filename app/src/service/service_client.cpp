/*
 * Sends requests to the remote service and turns each result into a success, a status failure or a
 * transport failure. serviceRequest fills in a call and hands it to performServiceCall, which
 * repeats single exchanges while redirects stay within one origin and the deadline lasts. The
 * helpers for classifying answers and gathering bodies are shared with the transport that performs
 * each exchange. readJsonBody is a separate step for callers that want the body parsed.
 */
#include "service/service_client.h"

#include "build_settings.h"
#include "common/strict_json.h"
#include "platform/url.h"
#include "service/service_outcome.h"
#include "service/service_url.h"

namespace hx {

// The explicit length 3 keeps the NUL in the searched set; without it the view would end before
// that character. An empty token passes.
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
  // Redirect statuses count as success too, and performServiceCall relies on this: it looks for a
  // redirect only in an outcome that succeeded.
  if (outcome.response.status < 400) {
    outcome.kind = ServiceOutcome::Kind::Success;
  } else {
    outcome.kind = ServiceOutcome::Kind::StatusFailure;
    outcome.description = "the server answered with status " + std::to_string(outcome.response.status);
  }
  return outcome;
}

namespace {

constexpr int kMaxRedirects = 10;

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a redirect leads, as the URL parser prints it, when that lies in the origin of the URL it came from.
std::optional<std::string> redirectTarget(const std::string& from, const std::string& location) {
  auto url = platform::Url::parse(from);
  if (!url || !url->resolve(location))
    return std::nullopt;
  const auto resolved = url->part(platform::UrlPart::Whole);
  return resolved ? sameOriginUrl(from, *resolved) : std::nullopt;
}

}  // namespace

ServiceOutcome performServiceCall(const ServiceCall& call) {
  if (!call.followRedirects)
    return performServiceExchange(call);
  const auto started = std::chrono::steady_clock::now();
  ServiceCall hop = call;
  // A redirect's own head and body are nobody's business but this loop's.
  bool redirecting = false;
  // Set even when the caller has no head callback, because the sink below needs the flag, and the
  // head arrives before the body.
  hop.onResponseHead = [&](long status, std::optional<std::uint64_t> declaredLength) {
    redirecting = isRedirect(status);
    return redirecting || !call.onResponseHead || call.onResponseHead(status, declaredLength);
  };
  if (call.bodySink)
    hop.bodySink = [&](std::string_view piece) { return redirecting || call.bodySink(piece); };
  for (int redirects = 0;; ++redirects) {
    ServiceOutcome outcome = performServiceExchange(hop);
    if (!outcome.succeeded() || !isRedirect(outcome.response.status) || outcome.response.location.empty())
      return outcome;
    // Ten redirects are followed, so up to eleven exchanges run; an eleventh redirect ends the
    // call here.
    if (redirects == kMaxRedirects)
      return transportFailure("the service redirected the request more than " +
                              std::to_string(kMaxRedirects) + " times");
    // Each target is checked against the hop before it, so the whole chain keeps the origin of the
    // first URL.
    const auto target = redirectTarget(hop.url, outcome.response.location);
    if (!target)
      return transportFailure("the service redirected the request to another site; it was not followed");
    hop.url = *target;
    // As browsers do: a 303 asks for the target by GET, and so, for a POST, do 301 and 302.
    const long status = outcome.response.status;
    // A 307 or 308 falls through, so a POST is repeated with its body.
    if (status == 303 || (hop.method == "POST" && (status == 301 || status == 302))) {
      hop.method = "GET";
      hop.body.reset();
    }
    if (call.deadline) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      if (spent >= *call.deadline)
        return transportFailure("Operation timed out after " + std::to_string(spent.count()) +
                                " milliseconds");
      // The hops share one deadline: with 45000 ms allowed and 12000 spent since the start, the
      // next gets 33000. The check above keeps this over zero, which libcurl would take as no
      // limit.
      hop.deadline = *call.deadline - spent;
    }
  }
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
  // Subtracting avoids an overflowing sum, and can't wrap since the body never exceeds the limit.
  // With 10 bytes of room, a piece of 10 is kept and one of 11 refused.
  if (piece.size() > kAnswerSizeLimit - response.body.size()) {
    response.bodyOverLimit = true;
    // Swapping releases the buffer at once, whereas clear() would usually keep its capacity.
    std::string().swap(response.body);
    return false;
  }
  response.body.append(piece);
  return true;
}

Result<nlohmann::json> readJsonBody(const ServiceResponse& response) {
  // Checked first, as the dropped body is empty and would otherwise be reported as bad JSON.
  if (response.bodyOverLimit)
    return failure("the answer is larger than " + std::to_string(kAnswerSizeLimit / (1024 * 1024)) + " MiB");
  auto value = parseJsonText(response.body);
  if (!value)
    return failure(std::move(value.error().description));
  return std::move(*value);
}

}  // namespace hx
