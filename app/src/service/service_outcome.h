// What every transport of the service client shares: when a token may be sent, how much of a failed
// answer is kept, and how an answer is classified.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "service/service_client.h"

namespace hx {

// Bodies of failed responses are kept for their "error" member; a page of text is plenty.
inline constexpr std::size_t kFailureBodyLimit = 64 * 1024;

// A line break in the token would end the header and start another; nothing is sent then.
inline constexpr std::string_view kUnsendableToken = "the session token can't be sent";
bool tokenCanBeSent(std::string_view token);

// Adds a piece of an answer that is read whole; at kAnswerSizeLimit it marks the answer as over the limit,
// drops what it held and returns false, on which the transport stops the transfer.
bool keepAnswerPiece(ServiceResponse& response, std::string_view piece);

ServiceOutcome transportFailure(std::string description);

// One request and its answer, each transport's own; it never follows a redirect, whose Location it puts in
// the response. performServiceCall follows them around it.
ServiceOutcome performServiceExchange(const ServiceCall& call);
// Success below 400, else a status failure that names the status.
ServiceOutcome classifyResponse(ServiceResponse response);

}  // namespace hx
