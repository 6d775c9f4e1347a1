// Whether bytes from outside (the agent, the support process) are well-formed UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hx {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);

// How many leading bytes of the text are well-formed by the same rules: the text is valid UTF-8 up to there,
// and the character that starts there is not (or the text ends there). A piece of that run is valid UTF-8 on
// its own when it starts at the run's start or after an ASCII byte, and ends at its end or before one.
std::size_t validUtf8Length(std::string_view text);

// The text with each byte that starts no well-formed character replaced by U+FFFD, so that it can be
// shown or sent as text.
std::string withInvalidUtf8Replaced(std::string_view text);

}  // namespace hx
