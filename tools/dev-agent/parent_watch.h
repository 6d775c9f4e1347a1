// Tests set HX_DEV_AGENT_EXIT_WITH_PARENT so that an agent left behind by a failed test does not linger;
// otherwise the agent outlives the program, as the real one does. The parent followed is the one that
// HX_PARENT_PID names, or else the process that started this one.
#pragma once

namespace hx::devagent {

// Called first thing by a mode that follows its parent. On Linux the kernel then ends this process once
// the parent has gone, whatever the mode is doing (a parent-death signal); elsewhere the modes' waits
// look with exitIfParentGone.
void followParent();

// Ends this process (exit code 0) when asked to follow its parent and the parent has gone.
void exitIfParentGone();

}  // namespace hx::devagent
