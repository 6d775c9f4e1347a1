// Which of the modes a process runs, chosen from its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hx {

// The normal mode starts its own executable with this one argument to show the recovery dialog.
inline constexpr std::string_view kPortalOfferFlag = "--offer-browser-portal";

struct RunMode {
  enum class Kind { Smoke, Viewer, PortalOffer, Help, Version, Normal };
  Kind kind = Kind::Normal;
  std::string viewerUrl;               // viewer mode only
  std::string titleSuffix = "Halvex";  // viewer mode only

  bool operator==(const RunMode&) const = default;
};

// `arguments` includes the program name, which is looked at like every other element.
// Flags match whole elements exactly, in letter case too. Every other element is ignored, so an unknown
// option is no error: "--help" and "--version" print only when they are the one argument, a command line
// that would otherwise start the normal mode with that argument ignored.
RunMode selectRunMode(const std::vector<std::string>& arguments);

// What "--help" and "--version" print, each ending in a newline.
std::string usageText();
std::string versionText();

// Prints the text on standard output: 0, or 1 when it could not be written (`halvex --version > /dev/full`),
// as for any command.
int printText(const std::string& text);

}  // namespace hx
