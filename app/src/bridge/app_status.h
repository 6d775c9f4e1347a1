// The status record sent to the page: this PC's enrolment, the account, the agent and start at login.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "agent/agent_process_holder.h"
#include "service/account_session_holder.h"

namespace hx {

struct AppStatus {
  bool enrolled = false;
  bool signedIn = false;
  std::string email;
  std::string machineName;
  bool agentRunning = false;
  bool autostart = false;
  std::string version;
  std::string error;
};

inline constexpr const char* kRemovedFromAccountMessage =
    "This PC is no longer on your Halvex account — it was removed from the portal. Re-run the installer to "
    "sign in again.";

// Computed fresh: reads "agent.json", asks whether the agent is alive and queries start at login.
// The caller holds the session lock and the agent lock.
AppStatus buildAppStatus(const AppState& session, AgentProcessHolder& agent);

nlohmann::json toJson(const AppStatus& status);

}  // namespace hx
