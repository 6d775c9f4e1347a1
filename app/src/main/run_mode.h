// Which of the modes a process runs, chosen from its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hx {

// The normal mode starts its own executable with this one argument to show the recovery dialog.
inline constexpr std::string_view kPortalOfferFlag = "--offer-browser-portal";

struct RunMode {
  enum class Kind { Smoke, Viewer, PortalOffer, Normal };
  Kind kind = Kind::Normal;
  std::string viewerUrl;               // viewer mode only
  std::string titleSuffix = "Halvex";  // viewer mode only

  bool operator==(const RunMode&) const = default;
};

// `arguments` includes the program name, which is looked at like every other element.
// Flags match whole elements exactly, in letter case too.
RunMode selectRunMode(const std::vector<std::string>& arguments);

}  // namespace hx
