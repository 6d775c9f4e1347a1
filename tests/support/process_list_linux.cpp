/*
 * Walks the numeric folder names in /proc and searches each process's environ for the entry.
 */
#include <filesystem>

#include "process_list.h"
#include "scratch_home.h"

namespace hx::testing_support {

std::vector<int> processesWithEnvironmentEntry(const std::string& entry) {
  // Entries in environ end with a zero byte; including it keeps "A=1" from matching "A=12".
  const std::string wanted = entry + '\0';
  std::vector<int> found;
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    const std::string name = process.path().filename().string();
    // An environ that can't be opened reads as empty and never matches.
    if (name.find_first_not_of("0123456789") == std::string::npos &&
        readWholeFile(process.path() / "environ").find(wanted) != std::string::npos)
      found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace hx::testing_support
