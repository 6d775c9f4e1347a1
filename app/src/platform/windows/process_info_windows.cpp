/*
 * Reads the id of the running process from the Windows API.
 */
#include <windows.h>

#include "platform/process_info.h"

namespace hx::platform {

unsigned long currentProcessId() {
  return GetCurrentProcessId();
}

}  // namespace hx::platform
