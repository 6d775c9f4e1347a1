// Where the agent executable is found, and the rules every agent start shares.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/child_process.h"

namespace hx {

// "hx-agent" beside the running executable when it is there, else the bare name, found on PATH at start.
std::string agentExecutablePath();

// HX_APP_VERSION, HX_APP_BUILD and HX_PARENT_PID, for the agent in modes run and mayday.
std::vector<std::pair<std::string, std::string>> agentRunEnvironment();

struct AgentStart {
  std::vector<std::string> arguments;  // the mode first, each argument passed as one
  std::vector<std::pair<std::string, std::string>> environmentAdditions;
  bool pipeInput = false;
  bool pipeOutput = false;
  bool pipeError = false;
  bool discardError = false;
  // The agent and what it starts as one group, ended together (platform::ProcessLaunch::ownProcessGroup).
  bool ownProcessGroup = false;
};

// Starts the agent with this program's environment plus the additions. Failure: the system's description.
Result<platform::ChildProcess> startAgentProcess(const AgentStart& start);

}  // namespace hx
