#pragma once

#include "main/shell_seams.h"

namespace hx {

// Creates the holders, starts the threads in their fixed order and runs the event loop.
// Returns the process exit status.
int runNormalMode(const ShellSeams& seams = {});

}  // namespace hx
