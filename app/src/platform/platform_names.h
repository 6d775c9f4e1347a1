// How this platform names itself where a message, the update manifest or a file name needs it.
#pragma once

#include <string_view>

namespace hx::platform {

// "Linux" or "Windows", in the update's messages.
std::string_view platformName();
// The member of the update manifest that describes this platform's build.
std::string_view updateManifestMember();
// The file name ending of a staged installer (".run" or ".exe").
std::string_view installerFileEnding();

}  // namespace hx::platform
