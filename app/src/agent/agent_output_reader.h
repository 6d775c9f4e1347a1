// The reader of the unattended agent's standard output, with its two markers.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <ostream>
#include <span>

#include "common/result.h"

namespace hx {

// Fills the buffer with some bytes of the agent's output; 0 means the output has ended.
using AgentOutputSource = std::function<Result<std::size_t>(std::span<char>)>;

// Brings the program up to date; run on the reader's own thread when the agent asks for it.
using SelfUpdateRun = std::function<Outcome()>;

// The update the reader runs: runSelfUpdate, which returns only when the update failed.
Outcome selfUpdateForAgentReader();

// Reads line by line until the output ends or a read fails. Sets the flag on "HX_ENROLL_REQUIRED" and runs
// the update on "HX_UPDATE_NOW"; diagnostics go to `diagnostics`. A line that is not valid UTF-8 or longer
// than 8192 bytes is skipped whole, up to its line feed, and reading goes on.
void readAgentOutput(const AgentOutputSource& source, std::atomic<bool>& removedFromAccount,
                     const SelfUpdateRun& selfUpdate, std::ostream& diagnostics);

}  // namespace hx
