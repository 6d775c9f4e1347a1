/*
 * Passes the login-entry query and changes to the platform layer, registering the running
 * executable's own path when switched on.
 */
#include "agent/autostart.h"

#include "platform/autostart_entry.h"
#include "platform/child_process.h"

namespace hx {

bool queryAutostart() {
  return platform::autostartEntryExists();
}

void applyAutostart(bool on) {
  if (on)
    platform::writeAutostartEntry(platform::ownExecutablePath().value_or(""));
  else
    platform::removeAutostartEntry();
}

}  // namespace hx
