// Mode mayday against the development service: real invitations that a helper answers on the service's
// page at /connect/qr, turned into event lines for the program, and the program's control lines passed on.
#pragma once

#include <string>

#include "mayday_channels.h"

namespace hx::devagent {

// Runs until the program revokes support or closes standard input; the exit code.
int runMaydayDemo(const std::string& access, ControlLineReader& control);

}  // namespace hx::devagent
