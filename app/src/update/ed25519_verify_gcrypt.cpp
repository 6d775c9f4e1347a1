// Ed25519 verification on libgcrypt.
#include <gcrypt.h>

#include <memory>

#include "update/ed25519_verify.h"
#include "update/gcrypt_ready.h"

namespace hx {

namespace {

struct SexpDeleter {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpDeleter>;

// The group order L, little-endian as S is encoded. An S at or above it would let one signature be
// rewritten into another valid one; RFC 8032 says to refuse it.
constexpr std::uint8_t kGroupOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

bool belowGroupOrder(std::span<const std::uint8_t> s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kGroupOrder[i])
      return s[i] < kGroupOrder[i];
  }
  return false;
}

}  // namespace

bool ed25519Verify(const Ed25519PublicKey& key, std::span<const std::uint8_t> signature,
                   std::span<const std::uint8_t> message) {
  if (signature.size() != 64 || !belowGroupOrder(signature.subspan(32)) ||
      message.size() > kEd25519MessageLimit || !gcryptReady())
    return false;
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(key.size()), key.data()) != 0)
    return false;
  const Sexp publicKey(raw);
  if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0)
    return false;
  const Sexp signed_(raw);
  if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0)
    return false;
  const Sexp data(raw);
  return gcry_pk_verify(signed_.get(), data.get(), publicKey.get()) == 0;
}

}  // namespace hx
