#include "common/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace hx {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The eight bytes at `bytes` with every bit but their high bits cleared.
std::uint64_t highBitsOf8(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word & kHighBits;
}

bool hasHighBitIn32(const char* bytes) {
  return (highBitsOf8(bytes) | highBitsOf8(bytes + 8) | highBitsOf8(bytes + 16) | highBitsOf8(bytes + 24)) !=
         0;
}

// Which of the eight bytes comes first in memory among those whose high bit is set (`highBits` not 0).
std::size_t firstHighByte(std::uint64_t highBits) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<std::size_t>(std::countr_zero(highBits)) / 8;
  else
    return static_cast<std::size_t>(std::countl_zero(highBits)) / 8;
}

// Where the run of ASCII bytes starting at `from` ends. Text from outside is nearly all ASCII, so it is read
// a word or more at a time, never a byte at a time unless fewer than eight bytes remain.
std::size_t endOfAscii(std::string_view text, std::size_t from) {
  const char* const bytes = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
  while (i + 32 <= size && !hasHighBitIn32(bytes + i))
    i += 32;
  for (; i + 8 <= size; i += 8) {
    if (const std::uint64_t high = highBitsOf8(bytes + i); high != 0)
      return i + firstHighByte(high);
  }
  if (i == size)
    return size;
  // The last eight bytes, overlapping some already read: those all lie in the run, so the first high bit
  // found is at or after i.
  if (size - from >= 8) {
    const std::uint64_t high = highBitsOf8(bytes + size - 8);
    return high == 0 ? size : size - 8 + firstHighByte(high);
  }
  while (i < size && static_cast<unsigned char>(bytes[i]) < 0x80)
    ++i;
  return i;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  return validUtf8Length(text) == text.size();
}

std::size_t validUtf8Length(std::string_view text) {
  for (std::size_t i = endOfAscii(text, 0); i < text.size(); i = endOfAscii(text, i)) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t point;
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
      point = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      point = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      point = byte & 0x07;
    } else {
      return i;
    }
    if (i + length > text.size())
      return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return i;
      point = (point << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF))
      return i;
    i += length;
  }
  return text.size();
}

std::string withInvalidUtf8Replaced(std::string_view text) {
  std::string replaced;
  replaced.reserve(text.size());
  while (!text.empty()) {
    const std::size_t valid = validUtf8Length(text);
    replaced.append(text.substr(0, valid));
    if (valid == text.size())
      break;
    replaced += "\xef\xbf\xbd";
    text.remove_prefix(valid + 1);
  }
  return replaced;
}

}  // namespace hx
