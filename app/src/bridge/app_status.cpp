/*
 * Combines the session, the agent record, the enrolment file and the login entry into one record,
 * and turns that into the page's JSON. A PC removed from the account is shown as neither enrolled
 * nor running, even if its file and process are still there.
 */
#include "bridge/app_status.h"

#include "agent/agent_control.h"
#include "agent/autostart.h"
#include "build_settings.h"
#include "service/agent_enrolment.h"

namespace hx {

AppStatus buildAppStatus(const AppState& session, AgentProcessHolder& agent) {
  // Read once: the output reader may set the flag at any moment, and enrolled, agentRunning and
  // error must agree.
  const bool removed = agent.removedFromAccount;
  const auto enrolledName = readAgentEnrolment();
  return AppStatus{
      .enrolled = enrolledName.has_value() && !removed,
      .signedIn = !session.email.empty(),
      .email = session.email,
      .machineName = enrolledName.value_or(session.machine_name),
      .agentRunning = isAgentAlive(agent) && !removed,
      .autostart = queryAutostart(),
      .version = std::string(settings::kVersion),
      .error = removed ? kRemovedFromAccountMessage : "",
  };
}

nlohmann::json toJson(const AppStatus& status) {
  return {{"enrolled", status.enrolled},
          {"signedIn", status.signedIn},
          {"email", status.email},
          {"machineName", status.machineName},
          {"agentRunning", status.agentRunning},
          {"autostart", status.autostart},
          {"version", status.version},
          {"error", status.error}};
}

}  // namespace hx
