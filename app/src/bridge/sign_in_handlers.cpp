// Sign-in enrols this PC through the agent, logs in for a token and starts the agent; sign-out stops the
// agent and forgets the session, once Quick Support has been asked to stop safely.
#include "agent/agent_control.h"
#include "agent/enroll_with_agent.h"
#include "bridge/app_status.h"
#include "bridge/general_handlers.h"
#include "bridge/reply.h"
#include "service/account_session.h"
#include "service/service_client.h"

namespace hx {

namespace {

using nlohmann::json;

// Any outcome but a token in the answer gives an empty token: the PC is then signed in without one.
std::string logIn(const std::string& email, const std::string& password) {
  const ServiceOutcome outcome =
      serviceRequest("POST", "/api/login", "", json{{"email", email}, {"password", password}});
  if (!outcome.succeeded())
    return {};
  const auto body = readJsonBody(outcome.response);
  if (!body || !body->is_object())
    return {};
  const auto token = body->find("token");
  return token != body->end() && token->is_string() ? token->get<std::string>() : std::string();
}

}  // namespace

json handleSignIn(const req::SignIn& request, const Holders& holders) {
  {
    std::scoped_lock maydayLock(holders.mayday->lock);
    if (supportRunning(*holders.mayday))
      return errorReply("stop Quick Support before signing in or changing this PC's enrollment");
  }

  if (auto enrolled = enrollWithAgent(request.email, request.password, request.name); !enrolled)
    return errorReply(enrolled.error());

  const std::string token = logIn(request.email, request.password);
  deleteToken();
  if (!token.empty()) {
    if (auto stored = storeToken(token); !stored) {
      updateAccountSession(*holders.session, [](AppState& state) { state.token.clear(); });
      return errorReply("signed in, but couldn't protect the account session: " + stored.error());
    }
  }
  updateAccountSession(*holders.session, [&](AppState& state) {
    state = AppState{request.email, request.name, token};
  });

  {
    std::scoped_lock agentLock(holders.agent->lock);
    // An agent that reported this PC removed runs on the enrolment it lost; the one just made puts the PC
    // back on the account, and only a fresh agent runs on it (which also clears the removal notice).
    if (holders.agent->removedFromAccount)
      terminateAgent(*holders.agent);
    if (auto started = ensureAgentRunning(*holders.agent); !started)
      return errorReply(started.error());
  }
  // The status is built with the locks taken in the one order used everywhere, session before agent,
  // rather than taking the session lock while still holding the agent lock.
  std::scoped_lock sessionLock(holders.session->lock);
  std::scoped_lock agentLock(holders.agent->lock);
  json reply = okReply();
  reply["status"] = toJson(buildAppStatus(holders.session->state, *holders.agent));
  return reply;
}

json handleSignOut(const Holders& holders) {
  bool maydayStopping = false;
  {
    std::scoped_lock maydayLock(holders.mayday->lock);
    clearResume(*holders.mayday);
    if (supportRunning(*holders.mayday) && !revocationConfirmed(*holders.mayday)) {
      if (auto stopping = stopSupport(*holders.mayday, /*keepResume=*/false); !stopping)
        return errorReply("couldn't safely stop Quick Support, so you were not signed out: " +
                          stopping.error());
      maydayStopping = true;
    }
  }
  {
    std::scoped_lock agentLock(holders.agent->lock);
    terminateAgent(*holders.agent);
  }
  deleteToken();
  updateAccountSession(*holders.session, [](AppState& state) { state = AppState{}; });
  json reply = okReply();
  reply["maydayStopping"] = maydayStopping;
  return reply;
}

}  // namespace hx
