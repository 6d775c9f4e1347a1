// SHA-256 over bytes that arrive in pieces, as a download's do.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "update/lower_hex.h"

namespace hx {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  // False when the crypto library offers no SHA-256; nothing else may be called then.
  bool usable() const { return usable_; }
  void add(std::string_view piece);
  // The digest of everything added; none when the library fails to give it. Once only.
  std::optional<Sha256Digest> finish();
  // The same in lower-case hex; empty when there is none.
  std::string finishHex() {
    const auto digest = finish();
    return digest ? lowerHex(*digest) : std::string();
  }

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool usable_ = false;
};

}  // namespace hx
