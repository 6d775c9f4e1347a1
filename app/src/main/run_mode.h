// Which of the three modes a process runs, chosen from its arguments.
#pragma once

#include <string>
#include <vector>

namespace hx {

struct RunMode {
  enum class Kind { Smoke, Viewer, Normal };
  Kind kind = Kind::Normal;
  std::string viewerUrl;               // viewer mode only
  std::string titleSuffix = "Halvex";  // viewer mode only

  bool operator==(const RunMode&) const = default;
};

// `arguments` includes the program name, which is looked at like every other element.
// Flags match whole elements exactly, in letter case too.
RunMode selectRunMode(const std::vector<std::string>& arguments);

}  // namespace hx
