// For tests of a program that waits for the agent: a helper process that the agent leaves behind, holding
// the agent's standard streams open after the agent itself has ended (or while it stays silent).
#pragma once

#include <chrono>

#include "common/result.h"

namespace hx::devagent {

// Starts a process that shares this one's standard streams and ends by itself after the time.
Outcome leaveStreamsOpenFor(std::chrono::milliseconds time);

}  // namespace hx::devagent
