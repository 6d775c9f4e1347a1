#pragma once

#include "main/shell_seams.h"

namespace hx {

// Opens the page once in a window of its own: 0 when it reports ready within 10 seconds, else 1.
// Touches no account data, starts no agent, tray, queues or log.
int runSmokeMode(const ShellSeams& seams = {});

}  // namespace hx
