/*
 * Checks the makeup of idempotency keys and that no two are alike, even when many threads ask at
 * once. Keys are split back into their colon-separated fields, so that the time and the counter
 * can be checked separately from the whole text.
 */
#include "service/idempotency_key.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace hx {
namespace {

// Splits at each colon. A trailing empty field is not returned, so "a:b:" gives two parts, and a
// key lacking its counter would fail the size check.
std::vector<std::string> fields(const std::string& key) {
  std::vector<std::string> parts;
  std::stringstream in(key);
  for (std::string part; std::getline(in, part, ':');)
    parts.push_back(part);
  return parts;
}

TEST(IdempotencyKey, HasFiveFieldsWithThePidTimeAndARisingCounter) {
  // Read before and after the keys are made, so the time inside the first key has to lie between
  // the two readings, in nanoseconds since the epoch.
  const auto before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::string first = newIdempotencyKey("power");
  const std::string second = newIdempotencyKey("send");
  const auto after = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();

  const auto a = fields(first);
  const auto b = fields(second);
  // The sizes are checked fatally first, because the lines below index up to the fifth field.
  ASSERT_EQ(a.size(), 5u) << first;
  ASSERT_EQ(b.size(), 5u) << second;
  EXPECT_EQ(a[0], "windows");
  EXPECT_EQ(a[1], "power");
  EXPECT_EQ(b[1], "send");
  EXPECT_EQ(a[2], std::to_string(getpid()));
  const long long nanos = std::stoll(a[3]);
  EXPECT_GE(nanos, before);
  EXPECT_LE(nanos, after);
  // One counter for every prefix: the next key takes the next number.
  EXPECT_EQ(std::stoull(b[4]), std::stoull(a[4]) + 1);
  EXPECT_NE(first, second);
}

TEST(IdempotencyKey, KeysMadeOnManyThreadsAtOnceAreAllDifferent) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  // Sized before the threads start, so each one appends only to its own inner list and the test
  // needs no lock of its own.
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kPerThread; ++i)
        made[t].push_back(newIdempotencyKey("wake"));
    });
  for (auto& thread : threads)
    thread.join();

  std::set<std::string> keys;
  std::set<std::string> counters;
  for (const auto& list : made)
    for (const auto& key : list) {
      keys.insert(key);
      counters.insert(fields(key).at(4));
    }
  // A repeated key would collapse in the set, so 8 threads with 2000 keys each must leave exactly
  // 16000 entries.
  EXPECT_EQ(keys.size(), std::size_t{kThreads * kPerThread});
  // Uniqueness comes from the counter alone, whatever the clock did.
  EXPECT_EQ(counters.size(), std::size_t{kThreads * kPerThread});
}

}  // namespace
}  // namespace hx
