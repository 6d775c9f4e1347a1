/*
 * Checks for a signed-in account first and reads the enrolment only without one. The session lock
 * is released before the agent lock is taken.
 */
#include "agent/start_agent_at_launch.h"

#include "agent/agent_control.h"
#include "service/agent_enrolment.h"

namespace hx {

void startAgentIfSignedInOrEnrolled(AccountSessionHolder& session, AgentProcessHolder& agent) {
  bool signedIn;
  {
    std::scoped_lock sessionLock(session.lock);
    signedIn = !session.state.email.empty();
  }
  if (!signedIn && !readAgentEnrolment())
    return;
  std::scoped_lock agentLock(agent.lock);
  (void)ensureAgentRunning(agent);
}

}  // namespace hx
