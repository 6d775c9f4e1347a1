// The program's own Base64 decoder for the update envelope, with its exact rules.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace hx {

// The standard alphabet (RFC 4648, section 4). Decoding stops at the first '=' and ignores the rest; any
// other character outside the alphabet before it fails, white space included. Leftover bits (fewer than 8)
// are dropped, so unpadded text decodes too.
Result<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace hx
