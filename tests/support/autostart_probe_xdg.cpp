/*
 * Reads and writes the desktop entry at the path the platform code gives, but handles its text
 * independently of that code.
 */
#include <filesystem>
#include <fstream>

#include "autostart_probe.h"
#include "platform/autostart_entry.h"
#include "scratch_home.h"

namespace hx::testing_support {

// No file gives none, while a file without an Exec= line gives an empty string.
std::optional<std::string> registeredAutostartCommand() {
  std::ifstream entry(platform::autostartEntryPath().value());
  if (!entry)
    return std::nullopt;
  for (std::string line; std::getline(entry, line);)
    if (line.starts_with("Exec="))
      return line.substr(5);
  return std::string();
}

void registerAutostartByHand(const std::string& command) {
  // The folders come first because ofstream does not create them.
  const std::filesystem::path path = platform::autostartEntryPath().value();
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=Other\nExec=" << command << "\n";
}

}  // namespace hx::testing_support
