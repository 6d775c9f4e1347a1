// Reading what has arrived on a child's pipes without blocking for long, each system its own way; the
// shared part of the child-process code builds its bounded reads on it.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "common/result.h"
#include "platform/child_process.h"

namespace hx::platform {

// Waits up to `wait` for bytes (or the end) on any open end, then reads one buffer from each end that has
// some and closes each end that has reached its end. True when it read or closed anything; with no end
// open it only waits. A negative wait is no limit (POSIX only). Failure: the system's description, with
// both ends closed.
Result<bool> readWhatArrives(const std::array<PipeEnd*, 2>& ends, const std::array<std::string*, 2>& texts,
                             std::chrono::milliseconds wait);

}  // namespace hx::platform
