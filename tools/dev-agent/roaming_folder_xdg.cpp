/*
 * Picks the folder from the environment, ending in the working directory when HOME is unset.
 */
#include <cstdlib>

#include "roaming_folder.h"

namespace hx::devagent {

std::filesystem::path roamingFolder() {
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative value is passed over.
  if (configured != nullptr && configured[0] == '/')
    return std::filesystem::path(configured) / "Halvex";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".config" / "Halvex";
}

}  // namespace hx::devagent
