// Viewer mode: one viewer window, fed its credential on standard input.
#pragma once

#include "main/run_mode.h"

namespace hx {

// Ends with 0 when the window closes, or at once without a window when no credential arrived; 1 when the
// web view cannot be built.
int runViewerWindow(const RunMode& mode);

}  // namespace hx
