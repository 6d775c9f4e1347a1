// Reading one JSON value from outside text, strictly, with descriptions that never quote the text: the
// text may hold a secret (a ticket, a token), and a description ends up in front of the user.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace hx {

struct JsonTextError {
  enum class Kind { Syntax, RepeatedMember } kind;
  std::string description;  // says what and where, never the bytes
};

// Exactly one JSON value with only white space around it, in which no object names a member twice and
// nothing nests deeper than kMaxJsonNesting (a syntax error here).
std::expected<nlohmann::json, JsonTextError> parseJsonText(std::string_view text);

}  // namespace hx
