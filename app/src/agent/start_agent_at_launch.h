// The normal mode's start-up step that brings unattended access back after a restart.
#pragma once

#include "agent/agent_process_holder.h"
#include "service/account_session_holder.h"

namespace hx {

// Starts the agent when the loaded session is signed in or "agent.json" names an enrolled PC. A failure
// is ignored: the page's status shows the agent stopped, and startAgent can try again.
void startAgentIfSignedInOrEnrolled(AccountSessionHolder& session, AgentProcessHolder& agent);

}  // namespace hx
