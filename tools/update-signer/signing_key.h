// The publisher's Ed25519 update-signing key, in the file forms the publisher keeps: the private key as PEM
// PKCS#8 (what `openssl genpkey -algorithm ed25519` writes), the public key as the hex of its raw 32 bytes.
#pragma once

#include <openssl/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace hx::updatesigner {

class SigningKey {
 public:
  static Result<SigningKey> generate();
  static Result<SigningKey> load(const std::filesystem::path& pemFile);

  // PEM PKCS#8 text: "-----BEGIN PRIVATE KEY-----" …
  Result<std::string> privatePem() const;
  // 64 lower-case hex digits.
  std::string publicHex() const;
  // The 64-byte signature, R then S. Safe to call from several threads at once.
  Result<std::string> sign(std::string_view message) const;

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const;
  };
  explicit SigningKey(EVP_PKEY* key) : key_(key, Free()) {}

  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace hx::updatesigner
