// What each line of the support process does to the Quick Support state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/line_framer.h"
#include "support/mayday_state.h"

namespace hx {

// The support reader reads the event channel this many bytes at a time.
inline constexpr std::size_t kEventReadSize = 2048;

enum class AfterEventLine {
  Continue,
  // The line was exactly the revocation marker: unattended access may come back.
  ResumeUnattended,
};

// Applies one framed line (nothing for a malformed one) under the state lock. `nowMs` is the local clock.
AfterEventLine applyEventLine(MaydayState& state, FramedLine line, std::uint64_t nowMs);

// The support process's output has ended, under the state lock: without a confirmed revocation the
// invitation is withdrawn from the screen and unattended access stays paused.
void applyChannelEnd(MaydayState& state);

}  // namespace hx
