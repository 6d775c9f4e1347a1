// The unattended agent's child-process record and the holder that shares it between threads.
#pragma once

#include <atomic>
#include <mutex>

namespace hx {

struct AgentProcessHolder {
  std::mutex lock;
  // Set by the agent's output reader when the service says this PC was removed from the account.
  std::atomic<bool> removedFromAccount{false};
};

}  // namespace hx
