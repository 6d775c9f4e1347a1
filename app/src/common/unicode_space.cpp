/*
 * Trims white space from both ends of a UTF-8 view by decoding one code point at a time, first
 * from the front and then from the back. The result points into the caller's bytes, so it lives no
 * longer than they do.
 */
#include "common/unicode_space.h"

namespace hx {

namespace {

// Decodes the UTF-8 sequence at `at` and moves past it.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // The mask drops the lead byte's length bits: E2 80 89 has length 3 and mask 0x0F, leaving 2,
  // and the two following bytes make it 0x2009.
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length && at + k < text.size(); ++k)
    point = (point << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  at += length;
  return point;
}

// Where the last code point starts.
std::size_t lastCodePointStart(std::string_view text) {
  // Needs a text that is not empty, or the subtraction would wrap round.
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  return start;
}

}  // namespace

bool isUnicodeWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trimUnicodeWhiteSpace(std::string_view text) {
  while (!text.empty()) {
    std::size_t next = 0;
    if (!isUnicodeWhiteSpace(nextCodePoint(text, next)))
      break;
    text.remove_prefix(next);
  }
  while (!text.empty()) {
    std::size_t start = lastCodePointStart(text);
    // Decoding moves `start` past the code point, so its first byte is kept here for the cut.
    const std::size_t last = start;
    if (!isUnicodeWhiteSpace(nextCodePoint(text, start)))
      break;
    text.remove_suffix(text.size() - last);
  }
  return text;
}

bool isBlank(std::string_view text) {
  return trimUnicodeWhiteSpace(text).empty();
}

}  // namespace hx
