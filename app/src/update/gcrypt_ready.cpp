#include "update/gcrypt_ready.h"

#include <gcrypt.h>

namespace hx {

bool gcryptReady() {
  static const bool ready = [] {
    // 1.9 is the first with the EdDSA verification used here in its final form.
    if (gcry_check_version("1.9.0") == nullptr)
      return false;
    // Only public keys and digests pass through here: no secret needs locked memory.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

}  // namespace hx
