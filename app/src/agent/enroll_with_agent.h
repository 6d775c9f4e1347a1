// Enrolling this PC through the agent's mode enroll: the agent gets the password on its standard input only.
#pragma once

#include <string>

#include "common/result.h"

namespace hx {

// Runs the agent to its end. Failure: "couldn't run hx-agent: " and a description when it cannot be run or
// handed the password; its trimmed standard error (or a fixed hint) when it refuses.
Outcome enrollWithAgent(const std::string& email, const std::string& password, const std::string& name);

}  // namespace hx
