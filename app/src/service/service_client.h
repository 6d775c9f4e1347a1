// Every call to the remote service: how it is sent over HTTPS and how its outcome is classified.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace hx {

struct ServiceResponse {
  long status = 0;   // the final status, after redirects
  std::string body;  // empty when the body was streamed to a sink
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
  std::string method = "GET";                         // "GET" or "POST"
  std::string url;                                    // absolute
  std::string token;                                  // empty: no authorization header
  std::optional<nlohmann::json> body;                 // POST only
  std::optional<std::chrono::milliseconds> deadline;  // overall limit; none: only the connect limit
  bool followRedirects = true;
  // When set, the body goes here piece by piece instead of into the response; returning false aborts the
  // transfer, which then ends as a transport failure.
  std::function<bool(std::string_view piece)> bodySink;
  // Called once the final response's headers are in, before any of its body, with its status and the
  // content-length it declares (none when the header is missing or not an unsigned decimal number);
  // returning false aborts the transfer, which then ends as a transport failure.
  std::function<bool(long status, std::optional<std::uint64_t> declaredLength)> onResponseHead;
};

ServiceOutcome performServiceCall(const ServiceCall& call);

// The service origin followed directly by the path.
std::string serviceUrl(std::string_view path);

// One request to the service origin. An empty token sends no authorization header; a body is sent only
// with POST.
ServiceOutcome serviceRequest(std::string_view method, std::string_view path, std::string_view token,
                              const std::optional<nlohmann::json>& body = std::nullopt,
                              std::optional<std::chrono::milliseconds> deadline = std::nullopt);

// The whole body parsed as one JSON value; the failure is the parser's description.
Result<nlohmann::json> readJsonBody(const ServiceResponse& response);

}  // namespace hx
