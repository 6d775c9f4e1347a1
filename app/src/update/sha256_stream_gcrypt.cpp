// SHA-256 on libgcrypt.
#include <gcrypt.h>

#include <algorithm>

#include "update/gcrypt_ready.h"
#include "update/sha256_stream.h"

namespace hx {

struct Sha256Stream::Context {
  gcry_md_hd_t digest = nullptr;
  ~Context() { gcry_md_close(digest); }
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  // The order matters: && keeps gcry_md_open from running before libgcrypt is set up.
  usable_ = gcryptReady() && gcry_md_open(&context_->digest, GCRY_MD_SHA256, 0) == 0;
}

// Defined here, where Context is a complete type, as unique_ptr needs that to delete it.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view piece) {
  gcry_md_write(context_->digest, piece.data(), piece.size());
}

std::optional<Sha256Digest> Sha256Stream::finish() {
  // The bytes belong to the digest handle, so they are copied out before it closes.
  const unsigned char* bytes = gcry_md_read(context_->digest, GCRY_MD_SHA256);
  if (bytes == nullptr)
    return std::nullopt;
  Sha256Digest digest;
  std::copy_n(bytes, digest.size(), digest.begin());
  return digest;
}

}  // namespace hx
