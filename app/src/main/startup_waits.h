// How long the page has to report ready before the program offers its recovery, or the smoke mode gives
// its "not ready".
#pragma once

#include <chrono>

#include "shell/startup_recovery.h"

namespace hx {

struct StartupWaits {
  std::chrono::milliseconds check = kStartupCheckDelay;
  std::chrono::milliseconds watchdog = kWatchdogDelay;
  std::chrono::milliseconds smoke = std::chrono::seconds(10);
};

// For builds for tests only: the waits above, each multiplied by HX_TEST_STARTUP_WAIT_FACTOR when that is
// a whole number from 1 to 100. Tests on a busy machine set it, so that a slow first paint is not taken for
// a page that never paints and the recovery question, which holds every reply, does not come up; the tests
// of the recovery itself leave it unset.
StartupWaits startupWaitsForTests();

}  // namespace hx
