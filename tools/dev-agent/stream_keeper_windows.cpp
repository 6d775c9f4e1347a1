#include "stream_keeper.h"

namespace hx::devagent {

// The enrolment tests that need a helper left behind run on Linux only.
Outcome leaveStreamsOpenFor(std::chrono::milliseconds) {
  return failure("a helper that keeps the streams open is not available on Windows");
}

}  // namespace hx::devagent
