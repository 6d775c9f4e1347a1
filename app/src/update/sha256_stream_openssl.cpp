// SHA-256 on OpenSSL.
#include <openssl/evp.h>

#include "update/sha256_stream.h"

namespace hx {

struct Sha256Stream::Context {
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  // OpenSSL accepts null here, so a failed allocation needs no separate handling.
  ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  // The null test comes first, so a missing context is not passed on for initialisation.
  usable_ = context_->digest != nullptr && EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr) == 1;
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view piece) {
  EVP_DigestUpdate(context_->digest, piece.data(), piece.size());
}

std::optional<Sha256Digest> Sha256Stream::finish() {
  Sha256Digest digest;
  unsigned int length = 0;
  // SHA-256 fills the array's 32 bytes exactly; another length counts as failure, so no partly
  // filled digest gets out.
  if (EVP_DigestFinal_ex(context_->digest, digest.data(), &length) != 1 || length != digest.size())
    return std::nullopt;
  return digest;
}

}  // namespace hx
