#include "main/run_mode.h"

#include <algorithm>

namespace hx {

namespace {
// The element right after the first `flag`, if there is one.
const std::string* valueAfter(const std::vector<std::string>& arguments, const std::string& flag) {
  const auto found = std::find(arguments.begin(), arguments.end(), flag);
  if (found == arguments.end() || std::next(found) == arguments.end())
    return nullptr;
  return &*std::next(found);
}

bool contains(const std::vector<std::string>& arguments, std::string_view flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}
}  // namespace

RunMode selectRunMode(const std::vector<std::string>& arguments) {
  RunMode mode;
  if (contains(arguments, "--ui-smoke")) {
    mode.kind = RunMode::Kind::Smoke;
  } else if (contains(arguments, "--viewer")) {
    mode.kind = RunMode::Kind::Viewer;
    if (const std::string* url = valueAfter(arguments, "--viewer"))
      mode.viewerUrl = *url;
    if (const std::string* title = valueAfter(arguments, "--title"))
      mode.titleSuffix = *title;
  } else if (contains(arguments, kPortalOfferFlag)) {
    mode.kind = RunMode::Kind::PortalOffer;
  }
  return mode;
}

}  // namespace hx
