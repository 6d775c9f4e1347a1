// The support reader: one thread per support process, applying its event lines to the shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "agent/agent_process_holder.h"
#include "platform/child_process.h"
#include "support/mayday_state.h"
#include "support/support_step.h"

namespace hx {

// Runs after a confirmed revocation, just before unattended access is brought back; a seam through which
// tests put another request in between. The program passes an empty one.
using BeforeResume = std::function<void()>;

// Reads the event channel to its end. Stops changing anything as soon as the state belongs to another
// generation. After a confirmed revocation it brings unattended access back when Quick Support paused it.
void runSupportReader(std::shared_ptr<SharedMaydayState> shared, std::shared_ptr<AgentProcessHolder> agent,
                      platform::PipeEnd eventChannel, std::uint64_t generation, BeforeResume beforeResume);

// The same, telling the observer (when there is one) the reader's start, each line and the channel's end,
// with the state before and after, once the state lock is let go.
void runObservedSupportReader(std::shared_ptr<SharedMaydayState> shared,
                              std::shared_ptr<AgentProcessHolder> agent, platform::PipeEnd eventChannel,
                              std::uint64_t generation, BeforeResume beforeResume, SupportObserver observer);

}  // namespace hx
