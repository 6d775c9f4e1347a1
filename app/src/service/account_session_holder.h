// The account session record and the holder that shares it between threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace hx {

// An empty text means absent.
struct AppState {
  std::string email;
  std::string machine_name;
  std::string token;  // a secret: lives only here and in the credential store
};

struct AccountSessionHolder {
  std::mutex lock;
  AppState state;
  // Advanced with every change of the record (sign-in, sign-out, a token given up), under the lock, so
  // that work begun under one session can tell afterwards that it has ended.
  std::uint64_t generation = 0;
  // The number of the last save of "app.json" begun, under the lock.
  std::uint64_t savesBegun = 0;

  // Taken without the session lock, only to write "app.json": the number of the last save written, so
  // that an older save never replaces a newer one.
  std::mutex writeLock;
  std::uint64_t lastSaveWritten = 0;
};

}  // namespace hx
