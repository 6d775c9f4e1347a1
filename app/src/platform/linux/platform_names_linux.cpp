/*
 * Holds the Linux answers to the questions that shared code asks about names; the views point to
 * literals, so they stay valid throughout.
 */
#include "platform/platform_names.h"

namespace hx::platform {

std::string_view platformName() {
  return "Linux";
}

std::string_view updateManifestMember() {
  return "linux";
}

std::string_view installerFileEnding() {
  return ".run";
}

std::string_view agentFileName() {
  return "hx-agent";
}

bool agentMayBeFoundByName() {
  return true;
}

std::string_view credentialStoreName() {
  return "the system keyring";
}

}  // namespace hx::platform
