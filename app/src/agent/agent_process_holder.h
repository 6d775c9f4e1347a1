// The unattended agent's child-process record and the holder that shares it between threads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "agent/agent_output_reader.h"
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
  // What the output reader of each agent started from here runs on "HX_UPDATE_NOW". The normal mode wires
  // in one whose installer waits for Quick Support to end.
  SelfUpdateRun selfUpdate = selfUpdateForAgentReader;
};

}  // namespace hx
