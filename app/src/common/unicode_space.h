// Unicode's white space in UTF-8 text: what trimming removes and what counts as a blank text.
#pragma once

#include <string_view>

namespace hx {

// The code points with the White_Space property.
bool isUnicodeWhiteSpace(char32_t c);

// The text without leading and trailing white space. The text must be valid UTF-8.
std::string_view trimUnicodeWhiteSpace(std::string_view text);

// Whether the text holds nothing but white space (or nothing at all). The text must be valid UTF-8.
bool isBlank(std::string_view text);

}  // namespace hx
