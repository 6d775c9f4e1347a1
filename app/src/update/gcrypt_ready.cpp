#include "update/gcrypt_ready.h"

#include <gcrypt.h>

namespace hx {

namespace {

// 1.9 is the first with the EdDSA verification used here in its final form.
constexpr const char* kNeededVersion = "1.9.0";

// The locked pool for the keyring library, which keeps its session's key exchange in secure memory.
constexpr int kSecureMemoryBytes = 32768;

}  // namespace

bool gcryptReady() {
  static const bool ready = [] {
    // The version check is also the library's own initialisation, and answers alone once that is done.
    if (gcry_check_version(kNeededVersion) == nullptr)
      return false;
    // Set up already (by the keyring library, in a process whose main did not come here first): its
    // choices stand, as a second set-up would change them under it.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) != 0)
      return true;
    // Secure memory stays on: this program's own calls pass only public keys and digests, but the
    // keyring library's secrets go there. Where locking is refused the pool still works, unlocked, and
    // libgcrypt's warning about it would only be noise on stderr.
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
    gcry_control(GCRYCTL_INIT_SECMEM, kSecureMemoryBytes, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

}  // namespace hx
