/*
 * Wraps an OpenSSL Ed25519 key: generate and load are the ways shown here to get one, and the
 * other methods export or use it. OpenSSL objects sit in owners that free them on every return
 * path. Failures come back as a Result with a readable reason, and the handled ones clear
 * OpenSSL's error queue so that a later message doesn't report an old cause.
 */
#include "signing_key.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>

#include "hex_text.h"

namespace hx::updatesigner {

namespace {

// Sizes in raw bytes; in hex the public key becomes 64 digits.
constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

// OpenSSL's reason for the latest failure, emptying its queue so that later calls start afresh.
std::string openSslReason() {
  unsigned long last = 0;
  // ERR_get_error removes the oldest entry first, so the last one it yields before 0 is the most
  // recent.
  while (const unsigned long code = ERR_get_error())
    last = code;
  const char* reason = last != 0 ? ERR_reason_error_string(last) : nullptr;
  return reason != nullptr ? reason : "unknown error";
}

// A key file protected by a passphrase is refused rather than prompting on a terminal.
int noPassphrase(char*, int, int, void*) {
  // A negative length tells OpenSSL that no passphrase is available, which makes the read fail.
  return -1;
}

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

}  // namespace

void SigningKey::Free::operator()(EVP_PKEY* key) const {
  EVP_PKEY_free(key);
}

Result<SigningKey> SigningKey::generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key == nullptr)
    return failure("couldn't make an Ed25519 key: " + openSslReason());
  // The SigningKey takes over the raw pointer and frees it through Free.
  return SigningKey(key);
}

Result<SigningKey> SigningKey::load(const std::filesystem::path& pemFile) {
  const Bio file(BIO_new_file(pemFile.c_str(), "r"));
  if (!file) {
    // Saved at once, because the calls that follow may overwrite errno.
    const int error = errno;
    ERR_clear_error();
    return failure("can't read " + pemFile.string() + ": " + std::strerror(error));
  }
  EVP_PKEY* key = PEM_read_bio_PrivateKey(file.get(), nullptr, noPassphrase, nullptr);
  if (key == nullptr) {
    ERR_clear_error();
    return failure(pemFile.string() + " holds no unencrypted PEM private key");
  }
  // Takes ownership before the type check, so a key of another type is freed on the early return.
  // The message is built from key while loaded still holds it.
  SigningKey loaded(key);
  if (!EVP_PKEY_is_a(key, "ED25519"))
    return failure(pemFile.string() + " holds a key of type " + EVP_PKEY_get0_type_name(key) +
                   ", not Ed25519");
  return loaded;
}

Result<std::string> SigningKey::privatePem() const {
  const Bio memory(BIO_new(BIO_s_mem()));
  // A null cipher writes the key unencrypted, the form that load accepts; load would refuse a PEM
  // with a passphrase.
  if (!memory ||
      PEM_write_bio_PrivateKey(memory.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return failure("couldn't encode the private key: " + openSslReason());
  // BIO_get_mem_data points pem into the BIO's own buffer without a terminating null, so the text
  // is copied by length before memory is freed.
  char* pem = nullptr;
  const long size = BIO_get_mem_data(memory.get(), &pem);
  return std::string(pem, static_cast<std::size_t>(size));
}

std::string SigningKey::publicHex() const {
  std::string raw(kPublicKeySize, '\0');
  // Passed in as the buffer's capacity; OpenSSL replaces it with the length it wrote.
  std::size_t size = raw.size();
  EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
  return lowerHex(raw);
}

Result<std::string> SigningKey::sign(std::string_view message) const {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string signature(kSignatureSize, '\0');
  // Goes in as the room available and comes back as the length written; anything but 64 bytes
  // counts as a failure, so a short signature is never returned.
  std::size_t size = signature.size();
  // Ed25519 signs the message in one pass, so there is no digest to name and no streaming update.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      size != kSignatureSize)
    return failure("couldn't sign: " + openSslReason());
  return signature;
}

}  // namespace hx::updatesigner
