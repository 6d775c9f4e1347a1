/*
 * Derives PBKDF2-HMAC-SHA256 password hashes, checks passwords against them, and supplies random
 * hex. hashPassword draws a new salt through randomHex and writes rounds, salt and hash into one
 * string; passwordMatches takes that string apart and repeats the derivation with the stored
 * values. Strings made with another round count therefore stay checkable after kRounds changes. An
 * OpenSSL failure throws, while a malformed string just does not match.
 */
#include "password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace hx::devservice {

namespace {

constexpr int kRounds = 100'000;
// Gives 64 hex characters. Stored hashes of another length stop matching if this changes, because
// passwordMatches compares lengths first.
constexpr std::size_t kHashBytes = 32;

std::string toHex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// The salt goes in as its hex characters, not as the bytes they stand for. Hashing and checking
// must agree on this.
std::vector<unsigned char> pbkdf2(std::string_view password, std::string_view salt, int rounds) {
  std::vector<unsigned char> out(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        rounds, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return out;
}

}  // namespace

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1)
    throw std::runtime_error("no random bytes");
  return toHex(buffer.data(), buffer.size());
}

std::string hashPassword(std::string_view password) {
  const std::string salt = randomHex(16);
  const auto hash = pbkdf2(password, salt, kRounds);
  return "pbkdf2-sha256$" + std::to_string(kRounds) + "$" + salt + "$" + toHex(hash.data(), hash.size());
}

bool passwordMatches(std::string_view password, std::string_view encoded) {
  const std::string_view tag = "pbkdf2-sha256$";
  if (!encoded.starts_with(tag))
    return false;
  encoded.remove_prefix(tag.size());
  // With the tag gone, "100000$<salt>$<hash>" splits at 6 and at the next '$'. If the first search
  // finds nothing, firstSplit + 1 wraps to 0 and the second finds nothing either, so testing both
  // afterwards is enough.
  const auto firstSplit = encoded.find('$');
  const auto secondSplit = encoded.find('$', firstSplit + 1);
  if (firstSplit == std::string_view::npos || secondSplit == std::string_view::npos)
    return false;
  int rounds = 0;
  try {
    rounds = std::stoi(std::string(encoded.substr(0, firstSplit)));
  } catch (const std::exception&) {
    return false;
  }
  // Keeps zero and negative counts away from PBKDF2, and stops a huge stored count from tying up
  // the thread.
  if (rounds < 1 || rounds > 10'000'000)
    return false;
  const std::string_view salt = encoded.substr(firstSplit + 1, secondSplit - firstSplit - 1);
  const std::string_view expected = encoded.substr(secondSplit + 1);
  const auto hash = pbkdf2(password, salt, rounds);
  const std::string actual = toHex(hash.data(), hash.size());
  // CRYPTO_memcmp reads equally many bytes from both sides, so the lengths must be compared first.
  // Its running time does not depend on where the texts differ.
  return actual.size() == expected.size() &&
         CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) == 0;
}

}  // namespace hx::devservice
