#include "support/value_formats.h"

#include <algorithm>

namespace hx {

namespace {

bool isLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isUrlSafeBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool hasControlByte(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// The White_Space property of Unicode, which is what trimming a text removes.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 sequence at `at` (the text is known to be valid UTF-8) and moves past it.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length && at + k < text.size(); ++k)
    point = (point << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  at += length;
  return point;
}

char32_t lastCodePoint(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  return nextCodePoint(text, start);
}

}  // namespace

bool isIdentifier(std::string_view text) {
  if (text.size() != 36)
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dashPlace = i == 8 || i == 13 || i == 18 || i == 23;
    if (dashPlace ? text[i] != '-' : !isLowerHex(text[i]))
      return false;
  }
  return true;
}

bool isNonce(std::string_view text) {
  // The last character carries the final four bits of the 32nd byte, so its two low bits must be zero.
  constexpr std::string_view kCanonicalLast = "AEIMQUYcgkosw048";
  return text.size() == 43 && std::ranges::all_of(text, isUrlSafeBase64) &&
         kCanonicalLast.find(text.back()) != std::string_view::npos;
}

bool isInviteCode(std::string_view text) {
  return text.size() == 6 && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool isHelperEmail(std::string_view text) {
  if (text.empty() || text.size() > 254 || hasControlByte(text) || text.find('@') == std::string_view::npos)
    return false;
  std::size_t at = 0;
  return !isWhiteSpace(nextCodePoint(text, at)) && !isWhiteSpace(lastCodePoint(text));
}

bool isBlank(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!isWhiteSpace(nextCodePoint(text, at)))
      return false;
  }
  return true;
}

bool isReason(std::string_view text) {
  return text.size() <= 240 && !hasControlByte(text);
}

bool isCancelCode(std::string_view text) {
  return !text.empty() && text.size() <= 64 &&
         std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

bool isErrorMessage(std::string_view text) {
  return !text.empty() && text.size() <= 512;
}

std::vector<std::string> scopesForAccess(std::string_view access) {
  if (access == "view")
    return {"view"};
  if (access == "control")
    return {"view", "control"};
  return {};
}

}  // namespace hx
