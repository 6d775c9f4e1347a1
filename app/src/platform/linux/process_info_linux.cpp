/*
 * Widens the calling process's id from getpid to unsigned long.
 */
#include <unistd.h>

#include "platform/process_info.h"

namespace hx::platform {

unsigned long currentProcessId() {
  return static_cast<unsigned long>(getpid());
}

}  // namespace hx::platform
