#include <unistd.h>

#include <stdexcept>

#include "stray_pipe.h"

namespace hx::testing_support {

// No O_CLOEXEC: both ends would survive an exec that does not close them itself.
StrayPipe makeInheritablePipe() {
  int ends[2];
  if (pipe(ends) != 0)
    throw std::runtime_error("cannot make a pipe");
  return {platform::PipeEnd(ends[0]), platform::PipeEnd(ends[1])};
}

}  // namespace hx::testing_support
