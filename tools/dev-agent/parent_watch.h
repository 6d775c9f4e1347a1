// Tests set HX_DEV_AGENT_EXIT_WITH_PARENT (with HX_PARENT_PID) so that an agent left behind by a failed test
// does not linger; otherwise the agent outlives the program, as the real one does.
#pragma once

namespace hx::devagent {

// Ends this process (exit code 0) when asked to follow its parent and the parent has gone.
void exitIfParentGone();

}  // namespace hx::devagent
