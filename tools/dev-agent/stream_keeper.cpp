#include "stream_keeper.h"

#include <string>

#include "platform/child_process.h"

namespace hx::devagent {

Outcome leaveStreamsOpenFor(std::chrono::milliseconds time) {
  // Not piped, so the helper shares this process's standard streams; dropping its record leaves it running.
  auto helper = platform::startProcess({.program = platform::ownExecutablePath().value_or("hx-agent"),
                                        .arguments = {"linger", std::to_string(time.count())},
                                        .environmentAdditions = {}});
  if (!helper)
    return failure(helper.error());
  return {};
}

}  // namespace hx::devagent
