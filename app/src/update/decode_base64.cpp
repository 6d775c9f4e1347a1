/*
 * Turns Base64 text into bytes by shifting six bits per character into an accumulator and taking a
 * byte out whenever eight or more bits are waiting.
 */
#include "update/decode_base64.h"

namespace hx {

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

}  // namespace

Result<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t accumulator = 0;
  int waiting = 0;
  for (const char c : text) {
    if (c == '=')
      break;
    const int value = sextet(c);
    if (value < 0)
      return failure("not Base64");
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
    waiting += 6;
    if (waiting >= 8) {
      waiting -= 8;
      bytes.push_back(static_cast<std::uint8_t>(accumulator >> waiting));
      // Keeps just the bits not yet written. In "TWE=", T and W make 1238 in 12 bits: 1238 >> 4 =
      // 77 goes out and 6 stays. E makes that 388, and 388 >> 2 = 97 follows.
      accumulator &= (1u << waiting) - 1;
    }
  }
  return bytes;
}

}  // namespace hx
