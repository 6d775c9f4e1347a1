#include "agent/agent_control.h"
#include "bridge/general_handlers.h"
#include "bridge/reply.h"

namespace hx {

nlohmann::json handleStartAgent(const Holders& holders) {
  {
    std::scoped_lock maydayLock(holders.mayday->lock);
    if (supportRunning(*holders.mayday))
      return errorReply("stop Quick Support before starting unattended access");
  }
  std::scoped_lock agentLock(holders.agent->lock);
  if (auto started = ensureAgentRunning(*holders.agent); !started)
    return errorReply(started.error());
  return okReply();
}

nlohmann::json handleStopAgent(const Holders& holders) {
  {
    // An agent that Quick Support has paused then stays stopped when the support session ends.
    std::scoped_lock maydayLock(holders.mayday->lock);
    clearResume(*holders.mayday);
  }
  std::scoped_lock agentLock(holders.agent->lock);
  terminateAgent(*holders.agent);
  return okReply();
}

}  // namespace hx
