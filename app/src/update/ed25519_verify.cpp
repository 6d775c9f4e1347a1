/*
 * Reads an Ed25519 public key from hex and checks signatures with it through OpenSSL. The key
 * travels between the two functions as 32 raw bytes, and ed25519Verify builds its OpenSSL objects
 * anew on each call. A set-up step that fails gives false, just as a wrong signature does.
 */
#include "update/ed25519_verify.h"

#include <openssl/evp.h>

#include <memory>

namespace hx {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<Ed25519PublicKey> publicKeyFromHex(std::string_view hex) {
  Ed25519PublicKey key{};
  if (hex.size() != key.size() * 2)
    return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hexDigit(hex[2 * i]);
    const int low = hexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0)
      return std::nullopt;
    // The first digit of a pair is the high half: "d7" gives 13 << 4 | 7 = 215.
    key[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return key;
}

bool ed25519Verify(const Ed25519PublicKey& key, std::span<const std::uint8_t> signature,
                   std::span<const std::uint8_t> message) {
  if (signature.size() != 64)
    return false;
  std::unique_ptr<EVP_PKEY, KeyDeleter> publicKey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  if (!publicKey || !context)
    return false;
  // Ed25519 hashes the message itself: no digest is named, and only the one-shot call is supported.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
    return false;
  // OpenSSL reports a mismatch as 0 and may report other errors as a negative number, which a
  // plain truth test would take for success.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

}  // namespace hx
