// The local clock as Quick Support and the page count time.
#pragma once

#include <chrono>
#include <cstdint>

namespace hx {

// Milliseconds since the Unix epoch; 0 for a clock set before it.
inline std::uint64_t nowMillis() {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

}  // namespace hx
