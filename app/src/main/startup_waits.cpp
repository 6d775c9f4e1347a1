/*
 * Stretches the start-up waits by one factor from the environment, keeping the defaults otherwise.
 */
#include "main/startup_waits.h"

#include <cstdlib>

namespace hx {

StartupWaits startupWaitsForTests() {
  StartupWaits waits;
  const char* text = std::getenv("HX_TEST_STARTUP_WAIT_FACTOR");
  if (text == nullptr)
    return waits;
  char* end = nullptr;
  const long factor = std::strtol(text, &end, 10);
  // "3x" fails on its tail; an overflowing number becomes LONG_MAX, above 100.
  if (end == text || *end != '\0' || factor < 1 || factor > 100)
    return waits;
  waits.check *= factor;
  waits.watchdog *= factor;
  waits.smoke *= factor;
  return waits;
}

}  // namespace hx
