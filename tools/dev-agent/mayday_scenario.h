// Mode mayday scripted by the scenario file's "mayday" member, so that tests of the program's side can
// produce any line, byte sequence or exit at will and check the control lines it sends back.
#pragma once

#include <nlohmann/json.hpp>

#include "mayday_channels.h"

namespace hx::devagent {

// Runs {"steps": [...]} and then the revoke tail; the exit code. A malformed scenario is reported on
// standard error with exit code 2.
int runMaydayScenario(const nlohmann::json& mayday, ControlLineReader& control);

}  // namespace hx::devagent
