// The account session record and the holder that shares it between threads.
#pragma once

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
};

}  // namespace hx
