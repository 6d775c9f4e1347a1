// What this process was given besides its standard input, as text, so that a scenario can show that a
// secret reached neither.
#pragma once

#include <string>

namespace hx::devagent {

// The whole command line, as the system holds it.
std::string ownCommandLine();
// Every environment entry, as the system holds them.
std::string ownEnvironment();

}  // namespace hx::devagent
