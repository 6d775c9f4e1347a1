#include "agent/agent_control.h"

#include <iostream>
#include <system_error>
#include <thread>

#include "agent/agent_launch.h"
#include "agent/agent_output_reader.h"
#include "platform/platform_names.h"

namespace hx {

bool isAgentAlive(AgentProcessHolder& agent) {
  return agent.child.has_value() && !agent.child->hasEnded();
}

Outcome ensureAgentRunning(AgentProcessHolder& agent) {
  if (isAgentAlive(agent))
    return {};
  agent.removedFromAccount = false;

  AgentStart start{.arguments = {"run"}, .environmentAdditions = agentRunEnvironment(), .pipeOutput = true};
  auto child = startAgentProcess(start);
  if (!child)
    return failure("couldn't start " + std::string(platform::agentFileName()) + ": " + child.error());

  try {
    std::thread([output = std::move(child->output), removed = agent.removedFlag,
                 selfUpdate = agent.selfUpdate]() mutable {
      readAgentOutput([&output](std::span<char> buffer) { return output.read(buffer); }, *removed, selfUpdate,
                      std::cerr);
    }).detach();
  } catch (const std::system_error&) {
    // Without a reader the agent still runs; its writes fail once the pipe's read end is gone.
  }
  // The previous child has ended (it was not alive) and was reaped by the alive test.
  agent.child = std::move(*child);
  return {};
}

void terminateAgent(AgentProcessHolder& agent) {
  std::optional<platform::ChildProcess> child = std::move(agent.child);
  agent.child.reset();
  if (!child)
    return;
  child->kill();
  child->input.close();
  (void)child->wait();
}

}  // namespace hx
