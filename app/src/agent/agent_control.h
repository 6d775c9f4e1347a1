// Starting, stopping and watching the unattended agent (mode run). Every call needs the agent lock held.
#pragma once

#include "agent/agent_process_holder.h"
#include "common/result.h"

namespace hx {

// True exactly when a child is recorded and has not ended.
bool isAgentAlive(AgentProcessHolder& agent);

// Starts the agent in mode run with a reader on its output, unless it is alive already.
// Failure: "couldn't start hx-agent: " and the system's description.
Outcome ensureAgentRunning(AgentProcessHolder& agent);

// Kills the recorded agent and waits for it; the record is empty afterwards. Errors are ignored.
void terminateAgent(AgentProcessHolder& agent);

}  // namespace hx
