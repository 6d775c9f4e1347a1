/*
 * Hashes a stream with OpenSSL's SHA-256: the constructor starts the digest, add() feeds it, and
 * finishHex() ends it and writes two hex digits per byte, 64 for the 32 bytes. The context stays
 * behind a pointer, which keeps OpenSSL's types out of the header.
 */
#include "update/sha256_stream.h"

#include <openssl/evp.h>

namespace hx {

struct Sha256Stream::Context {
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  usable_ = context_->digest != nullptr && EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr) == 1;
}

// Defined where Context is complete, as unique_ptr needs that to delete it.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view piece) {
  EVP_DigestUpdate(context_->digest, piece.data(), piece.size());
}

std::string Sha256Stream::finishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->digest, digest, &length);
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace hx
