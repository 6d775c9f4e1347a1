/*
 * Builds keys from the process id, the clock and an atomic counter, so threads may call it at once
 * without sharing a count.
 */
#include "service/idempotency_key.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/process_info.h"

namespace hx {

namespace {
std::atomic<std::uint64_t> keyCounter{0};
}

std::string newIdempotencyKey(std::string_view prefix) {
  const std::uint64_t count = keyCounter.fetch_add(1);
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, written as 0 below to keep the field free of a
  // sign.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
  std::string key = "windows:";
  key += prefix;
  key += ':' + std::to_string(platform::currentProcessId()) + ':' + std::to_string(nanos < 0 ? 0 : nanos) +
         ':' + std::to_string(count);
  return key;
}

}  // namespace hx
