// When a transfer that may take long counts as stalled: fewer than bytesPerSecond on average over a whole
// window. It also ends a server that accepts a connection and never answers.
#pragma once

#include <chrono>
#include <cstdint>

namespace hx {

struct StallLimit {
  std::uint64_t bytesPerSecond = 1024;
  std::chrono::seconds window{60};
};

}  // namespace hx
