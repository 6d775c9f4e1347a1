// SHA-256 on libgcrypt, for the Windows build.
#include <gcrypt.h>

#include "update/gcrypt_ready.h"
#include "update/lower_hex.h"
#include "update/sha256_stream.h"

namespace hx {

struct Sha256Stream::Context {
  gcry_md_hd_t digest = nullptr;
  ~Context() { gcry_md_close(digest); }
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  usable_ = gcryptReady() && gcry_md_open(&context_->digest, GCRY_MD_SHA256, 0) == 0;
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view piece) {
  gcry_md_write(context_->digest, piece.data(), piece.size());
}

std::string Sha256Stream::finishHex() {
  const unsigned char* digest = gcry_md_read(context_->digest, GCRY_MD_SHA256);
  return lowerHex(std::span<const std::uint8_t>(digest, gcry_md_get_algo_dlen(GCRY_MD_SHA256)));
}

}  // namespace hx
