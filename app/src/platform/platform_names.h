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
// The agent's file name ("hx-agent" or "hx-agent.exe"), as it lies beside the program and as messages name
// it.
std::string_view agentFileName();
// Whether an agent that is not beside the program may be looked for by its bare name: on Linux along PATH,
// where a package may put it; not on Windows, where a bare name is looked for in the current folder first.
bool agentMayBeFoundByName();
// Who refused to store a credential, at the start of that message ("the system keyring", "Windows
// Credential Manager").
std::string_view credentialStoreName();

}  // namespace hx::platform
