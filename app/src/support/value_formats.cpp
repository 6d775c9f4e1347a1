/*
 * Answers whether a text has the exact form expected of it, without changing or keeping the text.
 * Lengths count bytes, and the size test stands before the scan, so overlong text is refused
 * without being read through. scopesForAccess stands apart: it maps an access word to a fixed
 * list, and an unknown word gives an empty one.
 */
#include "support/value_formats.h"

#include <algorithm>

#include "common/unicode_space.h"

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
    // Where char is signed, the UTF-8 byte 0xC3 would be -61 and pass for a control byte; the cast
    // makes it 195.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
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
  // The length test comes first because back() on empty text is undefined. 43 characters carry 258
  // bits, two more than 32 bytes need: 'E' (4) may end the text, 'F' (5) may not.
  return text.size() == 43 && std::ranges::all_of(text, isUrlSafeBase64) &&
         kCanonicalLast.find(text.back()) != std::string_view::npos;
}

bool isInviteCode(std::string_view text) {
  return text.size() == 6 && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool isHelperEmail(std::string_view text) {
  return !text.empty() && text.size() <= 254 && !hasControlByte(text) &&
         text.find('@') != std::string_view::npos && trimUnicodeWhiteSpace(text).size() == text.size();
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
