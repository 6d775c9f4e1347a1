// The unattended agent's child-process record and the holder that shares it between threads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/child_process.h"

namespace hx {

// The record behind the agent lock. `child` is the agent in mode run, running or ended; an ended one stays
// recorded until the next start or stop replaces or removes it. Its output pipe belongs to the reader.
struct AgentProcessHolder {
  std::mutex lock;
  std::optional<platform::ChildProcess> child;
  // Set by the agent's output reader when the service says this PC was removed from the account. Shared
  // with readers through `removedFlag`, so a reader outliving the record never touches freed memory.
  const std::shared_ptr<std::atomic<bool>> removedFlag = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool>& removedFromAccount = *removedFlag;
};

}  // namespace hx
