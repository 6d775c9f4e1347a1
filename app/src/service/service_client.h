// Every call to the remote service: how it is sent over HTTPS and how its outcome is classified.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/stall_limit.h"

namespace hx {

// Every call but a streamed one ends within this: long enough for a slow link to carry a large machine
// list, short enough that nobody waits a minute for an answer that is not coming.
inline constexpr std::chrono::milliseconds kServiceCallDeadline{45'000};

// Answers that are read whole are cut off at this size while they arrive, so a runaway answer never sits
// in memory; the largest real answer (a machine list of thousands) is far below it.
inline constexpr std::size_t kAnswerSizeLimit = 16 * 1024 * 1024;

struct ServiceResponse {
  long status = 0;             // the final status, after redirects
  std::string body;            // empty when the body was streamed to a sink, or went over the limit
  bool bodyOverLimit = false;  // the transfer was stopped at kAnswerSizeLimit; the body is not kept
  std::string location{};      // a redirect's Location as the server wrote it, when not followed
};

struct ServiceOutcome {
  enum class Kind { Success, StatusFailure, TransportFailure };
  Kind kind = Kind::TransportFailure;
  ServiceResponse response;  // for Success and StatusFailure
  std::string description;   // the failure in words: the client's own text, or the status it names

  bool succeeded() const { return kind == Kind::Success; }
};

// The full form of one call, for callers that need more than serviceRequest: the self-update fetches
// absolute URLs without following redirects and streams large bodies.
struct ServiceCall {
  std::string method = "GET";          // "GET" or "POST"
  std::string url;                     // absolute
  std::string token;                   // empty: no authorization header
  std::optional<nlohmann::json> body;  // POST only
  // The overall limit; none only for downloads that may take long, which set a stall limit instead.
  std::optional<std::chrono::milliseconds> deadline = kServiceCallDeadline;
  std::optional<StallLimit> stall;  // none: no check of the rate
  // Up to 10, and only within the origin of the call's URL: a redirect elsewhere ends the call as a
  // transport failure, so that neither the token nor the body (a password) goes to another site.
  bool followRedirects = true;
  // When set, the body goes here piece by piece instead of into the response; returning false aborts the
  // transfer, which then ends as a transport failure.
  std::function<bool(std::string_view piece)> bodySink;
  // Called once the final response's headers are in (a redirect that is followed is not reported), before any
  // of its body, with its status and the content-length it declares (none when the header is missing or not
  // an unsigned decimal number); returning false aborts the transfer, which then ends as a transport failure.
  std::function<bool(long status, std::optional<std::uint64_t> declaredLength)> onResponseHead;
};

ServiceOutcome performServiceCall(const ServiceCall& call);

// The service origin followed directly by the path.
std::string serviceUrl(std::string_view path);

// One request to the service origin, ended after the deadline. An empty token sends no authorization
// header; a body is sent only with POST.
ServiceOutcome serviceRequest(std::string_view method, std::string_view path, std::string_view token,
                              const std::optional<nlohmann::json>& body = std::nullopt,
                              std::chrono::milliseconds deadline = kServiceCallDeadline);

// The whole body read as one JSON value by the strict reader of every outside text: a byte-order mark, a
// member given twice or nesting deeper than kMaxJsonNesting is refused. The failure says what and where,
// never the body's bytes, or that the body went over kAnswerSizeLimit.
Result<nlohmann::json> readJsonBody(const ServiceResponse& response);

}  // namespace hx
