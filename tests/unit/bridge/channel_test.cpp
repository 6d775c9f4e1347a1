/*
 * Checks the channel between threads: each sender's items arrive in order, nothing is lost, and
 * either side can tell when the other has gone.
 */
#include "common/channel.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace hx {
namespace {

TEST(Channel, KeepsEachSendersOrderAndEndsAfterTheLastSender) {
  constexpr int kSenders = 4;
  constexpr int kItems = 2000;
  auto [sender, receiver] = makeChannel<std::pair<int, int>>();
  std::vector<std::thread> threads;
  for (int who = 0; who < kSenders; ++who) {
    // Each thread owns a copy of the sender. The original is dropped below, or the receive loop
    // would never end.
    threads.emplace_back([who, own = sender] {
      for (int item = 0; item < kItems; ++item)
        EXPECT_TRUE(own.send({who, item}));
    });
  }
  { auto dropped = std::move(sender); }

  std::vector<int> next(kSenders, 0);
  int received = 0;
  while (auto item = receiver.receive()) {
    EXPECT_EQ(item->second, next[item->first]) << "sender " << item->first << " out of order";
    // Starts again from the item seen, so one gap is reported once and not for all the items after
    // it.
    next[item->first] = item->second + 1;
    ++received;
  }
  EXPECT_EQ(received, kSenders * kItems);
  for (auto& thread : threads)
    thread.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = makeChannel<int>();
  // Success means the item was queued, not that anyone received it.
  EXPECT_TRUE(sender.send(1));
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(2));
}

}  // namespace
}  // namespace hx
