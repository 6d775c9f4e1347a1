#include "agent/agent_launch.h"

#include <filesystem>

#include "build_settings.h"
#include "platform/platform_names.h"
#include "platform/process_info.h"

namespace hx {

std::string agentExecutablePath() {
  const std::string fileName(platform::agentFileName());
  const auto own = platform::ownExecutablePath();
  const std::string beside = own ? (std::filesystem::path(*own).parent_path() / fileName).string() : "";
  // Where lookup by name is not allowed, the path beside this program is returned even if nothing
  // exists there, so a file of the same name elsewhere is not picked up instead.
  if (!platform::agentMayBeFoundByName() || (!beside.empty() && platform::pathExists(beside)))
    return beside;
  return fileName;
}

std::vector<std::pair<std::string, std::string>> agentRunEnvironment() {
  return {{"HX_APP_VERSION", std::string(settings::kVersion)},
          {"HX_APP_BUILD", std::string(settings::kBuildId)},
          {"HX_PARENT_PID", std::to_string(platform::currentProcessId())}};
}

Result<platform::ChildProcess> startAgentProcess(const AgentStart& start) {
  return platform::startProcess({.program = agentExecutablePath(),
                                 .arguments = start.arguments,
                                 .environmentAdditions = start.environmentAdditions,
                                 .pipeInput = start.pipeInput,
                                 .pipeOutput = start.pipeOutput,
                                 .pipeError = start.pipeError,
                                 .discardError = start.discardError,
                                 // An agent outlives this program ("quitting does not stop the agent"), and
                                 // must not die writing to an output that nobody reads any more.
                                 .ignoreBrokenPipe = true,
                                 .ownProcessGroup = start.ownProcessGroup});
}

}  // namespace hx
