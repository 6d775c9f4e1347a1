// The short-lived grant that lets one viewer window show one machine. It lives in memory only, between
// the service's answer and the hand-off to the viewer process.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"
#include "service/service_client.h"

namespace hx {

struct ViewerCredential {
  std::string ticket;    // secret
  std::string deviceId;  // the service's own naming of the target; may be empty
  std::string refreshId;
  std::string refreshToken;     // secret
  double refreshExpiresAt = 0;  // passed on without being interpreted
};

// An object with the five members (others are ignored) or an array of exactly the five values in order.
// The failure says what is missing or of the wrong type, never a value.
Result<ViewerCredential> readViewerCredential(const nlohmann::json& value);

// Text holding exactly one credential and nothing but white space around it, with no member given twice.
Result<ViewerCredential> parseViewerCredential(std::string_view text);

// Asks the service for a credential for the target (a device id or a six-digit Quick Support code); the
// deadline is a parameter only so that tests need not wait 45 seconds.
Result<ViewerCredential> requestViewerCredential(std::string_view token, std::string_view target,
                                                 std::chrono::milliseconds deadline = kServiceCallDeadline);

// The body of the service's successful ticket answer, with a complete credential in it.
Result<ViewerCredential> readTicketAnswer(std::string_view answer);

}  // namespace hx
