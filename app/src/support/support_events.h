// What each line of the support process does to the Quick Support state.
#pragma once

#include <cstdint>

#include "support/event_line_framer.h"
#include "support/mayday_state.h"

namespace hx {

enum class AfterEventLine {
  Continue,
  // The line was exactly the revocation marker: unattended access may come back.
  ResumeUnattended,
};

// Applies one framed line (nothing for a malformed one) under the state lock. `nowMs` is the local clock.
AfterEventLine applyEventLine(MaydayState& state, EventLine line, std::uint64_t nowMs);

// The support process's output has ended, under the state lock: without a confirmed revocation the
// invitation is withdrawn from the screen and unattended access stays paused.
void applyChannelEnd(MaydayState& state);

}  // namespace hx
