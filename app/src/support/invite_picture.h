// What is shown of an invitation: the check of its join link, the digest by which a retired link is
// recognised, and its QR picture as fixed SVG markup that the page can insert without trusting anything
// from outside.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace hx {

using JoinUrlDigest = std::array<std::uint8_t, 32>;

// The service origin, "/connect/qr#v=1&t=", then a 43-character canonical nonce, and nothing after it.
bool validJoinUrl(std::string_view url);

// SHA-256 of the link's bytes, only for a link that passes validJoinUrl.
std::optional<JoinUrlDigest> digestOf(std::string_view url);

// The QR symbol of the link (level Q) as SVG text; fails only when the link fits no QR symbol.
Result<std::string> qrSvgFor(std::string_view url);

}  // namespace hx
