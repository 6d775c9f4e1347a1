// SHA-256 over bytes that arrive in pieces, as a download's do.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace hx {

class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  // False when the crypto library offers no SHA-256; nothing else may be called then.
  bool usable() const { return usable_; }
  void add(std::string_view piece);
  // The digest of everything added, in lower-case hex. Once only.
  std::string finishHex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool usable_ = false;
};

}  // namespace hx
