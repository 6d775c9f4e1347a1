// When a transfer that may take long counts as stalled: fewer than bytesPerSecond on average over a whole
// window. It also ends a server that accepts a connection and never answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace hx {

struct StallLimit {
  std::uint64_t bytesPerSecond = 1024;
  std::chrono::seconds window{60};
};

// The one rule of every transport: the bytes of each whole window are counted and weighed against the
// window's length. A short burst therefore carries only its own window, unlike a client's recent speed, which
// a few KiB now and then keep above any limit for ever.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StallWatch(StallLimit limit, Clock::time_point start = Clock::now())
      : limit_(limit), windowStart_(start) {}

  // Counts bytes that arrived (none is fine: a transport that asks now and then finds a silence so); false
  // once a whole window has passed with fewer bytes than it asks for.
  bool keepsPace(std::uint64_t got, Clock::time_point now = Clock::now()) {
    windowBytes_ += got;
    if (now - windowStart_ < limit_.window)
      return true;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - windowStart_).count();
    const bool keeping = windowBytes_ >= limit_.bytesPerSecond * static_cast<std::uint64_t>(seconds);
    windowStart_ = now;
    windowBytes_ = 0;
    return keeping;
  }

  // Worded as libcurl words its own low-speed failure.
  std::string tooSlow() const {
    return "Operation too slow. Less than " + std::to_string(limit_.bytesPerSecond) +
           " bytes/sec transferred the last " + std::to_string(limit_.window.count()) + " seconds";
  }

 private:
  StallLimit limit_;
  Clock::time_point windowStart_;
  std::uint64_t windowBytes_ = 0;
};

}  // namespace hx
