// Enrolling this PC through the agent's mode enroll: the agent gets the password on its standard input only.
#pragma once

#include <chrono>
#include <string>

#include "common/result.h"

namespace hx {

// How long sign-in waits for the agent's verdict: 120 seconds by default, room for several of the agent's
// own calls to the service, each of which ends within 45 seconds. Tests set a shorter one.
std::chrono::seconds enrolmentWaitLimit();
void setEnrolmentWaitLimit(std::chrono::seconds limit);

// Runs the agent to its end, or ends it once the wait limit has passed. Failure: "couldn't run hx-agent: "
// and a description when it cannot be run, handed the password, or gives no answer in time; its trimmed
// standard error (or a fixed hint) when it refuses.
Outcome enrollWithAgent(const std::string& email, const std::string& password, const std::string& name);

}  // namespace hx
