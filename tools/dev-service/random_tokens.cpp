/*
 * Turns bytes from OpenSSL's random generator into tokens, UUIDs and invite codes. Each public
 * function draws its own bytes through randomBytes, which throws when the generator fails, so no
 * value is ever built from unfilled memory.
 */
#include "random_tokens.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace hx::devservice {

namespace {

template <std::size_t N>
std::array<unsigned char, N> randomBytes() {
  std::array<unsigned char, N> bytes;
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("the random generator failed");
  return bytes;
}

}  // namespace

std::string randomToken() {
  const auto bytes = randomBytes<32>();
  std::array<unsigned char, 45> encoded{};  // 4 * ceil(32 / 3) and the terminating NUL
  // The returned length leaves out the NUL. 32 bytes give 44 characters, the last of them one '=',
  // so 43 remain after trimming.
  const int length = EVP_EncodeBlock(encoded.data(), bytes.data(), static_cast<int>(bytes.size()));
  std::string token(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
  while (!token.empty() && token.back() == '=')
    token.pop_back();
  for (char& c : token)
    c = c == '+' ? '-' : c == '/' ? '_' : c;
  return token;
}

std::string randomUuid() {
  auto bytes = randomBytes<16>();
  // Overwrites the version and variant bits: 0x9C becomes 0x4C here, and 0xFF becomes 0xBF in byte
  // 8. The other 122 bits stay random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give the usual groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text += '-';
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

std::string randomInviteCode() {
  // Rejection keeps every code equally likely: 4294000000 is the largest multiple of a million that fits.
  for (;;) {
    const auto bytes = randomBytes<4>();
    const std::uint32_t value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    if (value < 4'294'000'000u) {
      char digits[7];
      // Padding keeps leading zeros, so 1000042 gives "000042".
      std::snprintf(digits, sizeof digits, "%06u", value % 1'000'000u);
      return digits;
    }
  }
}

}  // namespace hx::devservice
