// Reply objects of the bridge and their wire form.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace hx {

// {"ok": false, "error": message}
nlohmann::json errorReply(std::string_view message);

// {"ok": true}; handlers add their members to it.
nlohmann::json okReply();

// The request's "id" when the text is a JSON object whose "id" is a non-negative integer, else 0.
std::uint64_t requestId(std::string_view requestText);

// Compact text with members in ascending key order at every level. Text that is not valid UTF-8
// (it can come from the service or the agent) is written with replacement characters rather than failing.
std::string serializeReply(const nlohmann::json& reply);

// The script that hands a reply text to the page: the text travels as one JSON string literal.
std::string replyDeliveryScript(std::string_view replyText);

}  // namespace hx
