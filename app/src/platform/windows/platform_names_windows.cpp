/*
 * Gives the Windows answers to platform-neutral questions as constants. The text views point at
 * string literals, so they stay valid for the whole run.
 */
#include "platform/platform_names.h"

namespace hx::platform {

std::string_view platformName() {
  return "Windows";
}

std::string_view updateManifestMember() {
  return "win";
}

std::string_view installerFileEnding() {
  return ".exe";
}

std::string_view agentFileName() {
  return "hx-agent.exe";
}

bool agentMayBeFoundByName() {
  return false;
}

std::string_view credentialStoreName() {
  return "Windows Credential Manager";
}

}  // namespace hx::platform
