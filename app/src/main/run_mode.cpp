/*
 * Turns the argument list into a RunMode and holds the texts that the two printing modes write.
 * Selection is a chain of tests in which the first match wins, so the order of the branches is the
 * order of precedence. When nothing matches, the RunMode keeps its defaults, which means the
 * normal mode.
 */
#include "main/run_mode.h"

#include <algorithm>
#include <iostream>

#include "build_settings.h"

namespace hx {

namespace {
// The element right after the first `flag`, if there is one.
const std::string* valueAfter(const std::vector<std::string>& arguments, const std::string& flag) {
  // A flag that is the last element has no value and gives null, the same as a flag that is
  // absent. The pointer leads into `arguments`, so it holds only while that vector is unchanged.
  const auto found = std::find(arguments.begin(), arguments.end(), flag);
  if (found == arguments.end() || std::next(found) == arguments.end())
    return nullptr;
  return &*std::next(found);
}

bool contains(const std::vector<std::string>& arguments, std::string_view flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

bool isOnlyArgument(const std::vector<std::string>& arguments, std::string_view flag) {
  // Element 0 is the program name, so one argument means a size of 2. "halvex --help extra" has
  // size 3 and falls through to the normal mode.
  return arguments.size() == 2 && arguments[1] == flag;
}
}  // namespace

RunMode selectRunMode(const std::vector<std::string>& arguments) {
  RunMode mode;
  // Tested first, so it wins even when "--viewer" is given too.
  if (contains(arguments, "--ui-smoke")) {
    mode.kind = RunMode::Kind::Smoke;
  } else if (contains(arguments, "--viewer")) {
    mode.kind = RunMode::Kind::Viewer;
    // The mode is already Viewer here: without a value after the flag, viewerUrl stays empty, and
    // without "--title" the suffix stays "Halvex".
    if (const std::string* url = valueAfter(arguments, "--viewer"))
      mode.viewerUrl = *url;
    if (const std::string* title = valueAfter(arguments, "--title"))
      mode.titleSuffix = *title;
  } else if (contains(arguments, kPortalOfferFlag)) {
    mode.kind = RunMode::Kind::PortalOffer;
  } else if (isOnlyArgument(arguments, "--help")) {
    mode.kind = RunMode::Kind::Help;
  } else if (isOnlyArgument(arguments, "--version")) {
    mode.kind = RunMode::Kind::Version;
  }
  return mode;
}

std::string usageText() {
  return "Usage: halvex\n"
         "       halvex --ui-smoke\n"
         "       halvex --viewer URL [--title TITLE]\n"
         "       halvex --help | --version\n"
         "\n"
         "Halvex is the desktop companion of the Halvex remote-access service: it signs this computer into\n"
         "your account, keeps the agent running for unattended access, lists your other machines, opens\n"
         "viewer windows and runs Quick Support.\n"
         "\n"
         "Modes:\n"
         "  (none)               start Halvex: its window, tray icon and agent\n"
         "  --ui-smoke           open the page once; exit 0 if it is ready within 10 seconds, else 1\n"
         "  --viewer URL         one viewer window on URL; Halvex starts this itself and passes the\n"
         "                       viewer credential on standard input\n"
         "  --title TITLE        with --viewer: the end of the window title (default Halvex)\n"
         "\n"
         "Options:\n"
         "  --help               print this help and exit\n"
         "  --version            print the version and exit\n"
         "\n"
         "--help and --version act only on their own. Any other argument is ignored, and Halvex starts.\n";
}

int printText(const std::string& text) {
  // The flush must come before the stream is tested, because a failed write may show only when the
  // buffer is written out.
  std::cout << text << std::flush;
  return std::cout ? 0 : 1;
}

std::string versionText() {
  return "Halvex " + std::string(settings::kVersion) + " (build " + std::string(settings::kBuildId) + ")\n";
}

}  // namespace hx
