// An unbounded FIFO channel between threads: any number of senders, one receiver.
// The receiver's wait ends once every sender is gone and the queue is drained;
// sending fails once the receiver is gone.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace hx {

namespace channel_detail {

template <class T>
struct Shared {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<T> items;
  std::size_t senders = 0;
  bool receiverAlive = true;
};

}  // namespace channel_detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {
    attach();
  }
  Sender(const Sender& other) : shared_(other.shared_) { attach(); }
  Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~Sender() { detach(); }

  // False when the receiver has gone away; the item is then dropped.
  bool send(T item) const {
    if (!shared_)
      return false;
    {
      std::lock_guard guard(shared_->lock);
      if (!shared_->receiverAlive)
        return false;
      shared_->items.push_back(std::move(item));
    }
    shared_->ready.notify_one();
    return true;
  }

 private:
  void attach() {
    if (!shared_)
      return;
    std::lock_guard guard(shared_->lock);
    ++shared_->senders;
  }
  void detach() {
    if (!shared_)
      return;
    bool last = false;
    {
      std::lock_guard guard(shared_->lock);
      last = --shared_->senders == 0;
    }
    if (last)
      shared_->ready.notify_all();
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!shared_)
      return;
    std::lock_guard guard(shared_->lock);
    shared_->receiverAlive = false;
    shared_->items.clear();
  }

  // Waits for the next item; empty once every sender is gone and nothing is left.
  std::optional<T> receive() {
    std::unique_lock guard(shared_->lock);
    shared_->ready.wait(guard, [&] { return !shared_->items.empty() || shared_->senders == 0; });
    if (shared_->items.empty())
      return std::nullopt;
    T item = std::move(shared_->items.front());
    shared_->items.pop_front();
    return item;
  }

 private:
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> makeChannel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace hx
