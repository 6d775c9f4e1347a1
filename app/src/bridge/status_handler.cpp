#include "agent/agent_process_holder.h"
#include "bridge/app_status.h"
#include "bridge/general_handlers.h"
#include "bridge/reply.h"

namespace hx {

nlohmann::json handleStatus(const Holders& holders) {
  // The session lock first, then the agent lock, as everywhere both are held.
  std::scoped_lock sessionLock(holders.session->lock);
  std::scoped_lock agentLock(holders.agent->lock);
  nlohmann::json reply = okReply();
  reply["status"] = toJson(buildAppStatus(holders.session->state, *holders.agent));
  return reply;
}

}  // namespace hx
