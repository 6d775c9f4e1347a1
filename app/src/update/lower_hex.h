// Bytes as lower-case hex, two digits each, as manifests write checksums.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace hx {

inline std::string lowerHex(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace hx
