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

}  // namespace hx::platform
