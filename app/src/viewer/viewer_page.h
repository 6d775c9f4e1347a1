// What the viewer window does with the service's viewer page: the script that hands it the credential,
// and which navigations it may make.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/viewer_credential.h"

namespace hx {

// Run at the start of every document: on the service origin only, it puts the ticket and the refresh data
// into session storage unless the page already holds newer ones.
std::string viewerSeedingScript(const ViewerCredential& credential);

enum class ViewerNavigation {
  Allow,
  Cancel,
  // The viewer page is done: cancel, and close the window.
  CancelAndClose,
  // The public home page: cancel, and open it in the default browser instead.
  OpenHomePage,
};

ViewerNavigation viewerNavigationPolicy(std::string_view url);

// A page that sends the window to the public home page again and again opens the browser at most once a
// second.
class HomePageOpenLimit {
 public:
  bool allow(std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> lastOpened_;
};

// "Halvex — " and the suffix.
std::string viewerWindowTitle(std::string_view titleSuffix);

}  // namespace hx
