#include "platform/folders.h"
#include "roaming_folder.h"

namespace hx::devagent {

// The same known folder that the program reads "agent.json" from.
std::filesystem::path roamingFolder() {
  return platform::roamingAppDataFolder().value_or(".") / "Halvex";
}

}  // namespace hx::devagent
