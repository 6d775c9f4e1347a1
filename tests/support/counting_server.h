// A loopback HTTP listener that counts the requests reaching it, for tests that prove a navigation or a
// fetch was refused before it left the engine.
#pragma once

#include <atomic>
#include <thread>

namespace hx::testing_support {

// Answers 200 to everything. A connection that sends nothing is not a request: the engine opens one
// speculatively when a navigation starts, before the navigation policy has refused it.
class CountingServer {
 public:
  CountingServer();
  ~CountingServer();
  CountingServer(const CountingServer&) = delete;
  CountingServer& operator=(const CountingServer&) = delete;

  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void serve();

  int socket_ = -1;
  int port_ = 0;
  std::atomic<int> requests_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace hx::testing_support
