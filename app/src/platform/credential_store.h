// The operating system's store for secrets. Only it may hold a token at rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace hx::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The stored secret's bytes, or none when there is no such credential or the store can't be read.
  virtual std::optional<std::string> read(std::string_view target) = 0;

  // Creates or replaces the credential. The failure is the user-facing message, which names the store.
  virtual Outcome write(std::string_view target, std::string_view label, std::string_view secret) = 0;

  // A missing credential is not an error; other failures are not reported either.
  virtual void remove(std::string_view target) = 0;
};

// The user's credential store (a process-wide object; safe to use from any thread).
CredentialStore& systemCredentialStore();

}  // namespace hx::platform
