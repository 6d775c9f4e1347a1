// libgcrypt shared with the keyring library in one process, in a real Secret Service (inside
// tests/support/with-keyring), in both orders: the program's own set-up first, as its main does, and the
// keyring library's first, as in a process whose main did not. Either way the keyring keeps and gives back
// a secret, and the update's digest is right; the program's set-up keeps libgcrypt's secure memory. Each
// order needs a fresh process, as libgcrypt is set up once per process: each runs in a child of its own.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/credential_store.h"
#include "update/gcrypt_ready.h"
#include "update/sha256_stream.h"

namespace hx {
namespace {

constexpr const char* kTarget = "halvex-test:gcrypt-order";

// Exit codes tell a failure's step in the child; 0 is every step right.
enum Step { kAllRight = 0, kNotReady = 10, kNotFinished, kNoSecureMemory, kKeyringRefused, kWrongDigest };

int keyringRoundTrip() {
  auto& store = platform::systemCredentialStore();
  if (!store.write(kTarget, "Halvex test", "not-a-real-secret"))
    return kKeyringRefused;
  const bool same = store.read(kTarget) == "not-a-real-secret";
  store.remove(kTarget);
  return same ? kAllRight : kKeyringRefused;
}

int digestOfAbc() {
  Sha256Stream digest;
  if (!digest.usable())
    return kWrongDigest;
  digest.add("abc");
  return digest.finishHex() == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
             ? kAllRight
             : kWrongDigest;
}

int programFirst() {
  if (!gcryptReady())
    return kNotReady;
  if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) == 0)
    return kNotFinished;
  // The keyring library's secrets go to this pool; the set-up must have kept it.
  void* secret = gcry_malloc_secure(64);
  const bool secure = secret != nullptr && gcry_is_secure(secret) != 0;
  gcry_free(secret);
  if (!secure)
    return kNoSecureMemory;
  if (const int step = keyringRoundTrip(); step != kAllRight)
    return step;
  return digestOfAbc();
}

int keyringFirst() {
  if (const int step = keyringRoundTrip(); step != kAllRight)
    return step;
  if (!gcryptReady())
    return kNotReady;
  if (const int step = digestOfAbc(); step != kAllRight)
    return step;
  return keyringRoundTrip();
}

TEST(GcryptWithKeyring, TheProgramSetsUpFirstAndKeepsSecureMemoryForTheKeyring) {
  EXPECT_EXIT(std::_Exit(programFirst()), ::testing::ExitedWithCode(kAllRight), "");
}

TEST(GcryptWithKeyring, AKeyringThatSetUpFirstKeepsItsSetUpAndTheDigestStillWorks) {
  EXPECT_EXIT(std::_Exit(keyringFirst()), ::testing::ExitedWithCode(kAllRight), "");
}

}  // namespace
}  // namespace hx
