#include <windows.h>

#include <stdexcept>

#include "stray_pipe.h"

namespace hx::testing_support {

// Both handles inheritable: any CreateProcessW that inherits handles without a list would pass them on.
StrayPipe makeInheritablePipe() {
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
    throw std::runtime_error("cannot make a pipe");
  return {platform::PipeEnd(reinterpret_cast<std::intptr_t>(readEnd)),
          platform::PipeEnd(reinterpret_cast<std::intptr_t>(writeEnd))};
}

}  // namespace hx::testing_support
