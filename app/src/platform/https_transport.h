// The system's own HTTPS client, for systems where the program does not bring one (Windows: WinHTTP).
// It speaks only https, trusts what the system trusts, and follows no redirect: a redirect comes back as the
// answer, with its Location, for the caller to judge (WinHTTP would send the request's headers, the token
// among them, to wherever a redirect points).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/stall_limit.h"

namespace hx::platform {

struct HttpsRequest {
  std::string method = "GET";
  std::string url;  // absolute, https
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                                   // sent as it is; empty: none
  std::optional<std::chrono::milliseconds> deadline;  // for the whole exchange
  // Without a deadline: each blocking step waits at most one window, and the rate is checked between reads.
  std::optional<StallLimit> stall;
  // The response's status and declared content-length (none when missing or not an unsigned
  // decimal number), before any of its body; returning false ends the exchange as a failure.
  std::function<bool(long status, std::optional<std::uint64_t> declaredLength)> onHead;
  // The body in pieces as they arrive; returning false ends the exchange as a failure.
  std::function<bool(std::string_view piece)> onBody;
};

struct HttpsReply {
  long status = 0;
  std::string location;  // the Location header as the server wrote it; empty when there is none
};

// The status and Location once the whole body has been handed over, or the failure in words.
Result<HttpsReply> sendHttpsRequest(const HttpsRequest& request);

}  // namespace hx::platform
