#include <fstream>
#include <sstream>
#include <vector>

#include "platform/process_identity.h"

namespace hx::platform {

namespace {

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

// The start time in /proc counts clock ticks since the system started, so it repeats across restarts: the
// boot's own id makes it unique.
std::optional<std::string> processStartMark(unsigned long processId) {
  const std::string stat = firstLine("/proc/" + std::to_string(processId) + "/stat");
  // The command name in parentheses may hold spaces and parentheses of its own; the fields after the last
  // ')' are plain. The start time is the 22nd field, the 20th after the name.
  const auto nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos)
    return std::nullopt;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::vector<std::string> after;
  for (std::string field; fields >> field;)
    after.push_back(field);
  if (after.size() < 20)
    return std::nullopt;
  const std::string boot = firstLine("/proc/sys/kernel/random/boot_id");
  return boot + ":" + after[19];
}

}  // namespace hx::platform
