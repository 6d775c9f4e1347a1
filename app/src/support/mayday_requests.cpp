#include "support/mayday_requests.h"

#include <system_error>
#include <thread>
#include <utility>

#include "agent/agent_control.h"
#include "build_settings.h"
#include "platform/open_uri.h"
#include "platform/platform_names.h"
#include "support/clock.h"
#include "support/control_lines.h"
#include "support/support_reader.h"
#include "support/value_formats.h"

namespace hx {

namespace {

using nlohmann::json;

// Brings back the unattended agent that a failed start had paused; its own failure is not reported.
void restartPausedAgent(AgentProcessHolder& agent) {
  // The start has already let go of the agent lock when it gets here, so it is taken again for the
  // restart.
  std::scoped_lock agentLock(agent.lock);
  (void)ensureAgentRunning(agent);
}

// The state's copy, taken under the state lock, as the page sees it.
json currentStatus(MaydayProcess& process) {
  // Copying first keeps the lock short: the JSON is built from one consistent moment without
  // holding up the reader.
  MaydayState copy;
  {
    std::scoped_lock stateLock(process.shared->lock);
    copy = process.shared->state;
  }
  return statusObject(copy);
}

// The checks that leave everything as it was when they fail; the failure message, or nothing.
std::optional<std::string_view> decisionRefusal(const MaydayState& state, const MaydayDecision& decision) {
  constexpr std::string_view kReplaced = "that support approval expired or was replaced";
  const auto& pending = state.pendingApproval;
  // Recording an answer clears the pending approval, so a second answer to the same approval ends
  // here.
  if (!pending)
    return "that support approval is no longer pending";
  // The answer must match the approval that was on screen. Expiry is inclusive: with expiresAt
  // 5000, an answer at 4999 passes and one at 5000 is refused.
  if (state.stopping || decision.generation != state.generation ||
      decision.generation != pending->generation || decision.requestId != pending->requestId ||
      decision.approvalNonce != pending->approvalNonce || decision.stage != pending->stage ||
      pending->expiresAt <= nowMillis())
    return kReplaced;
  const auto& known = state.authorization;
  // recordDecision dereferences the authorization without a check of its own and relies on this
  // one.
  if (!known)
    return "that support approval is no longer authorized";
  if (known->requestId != decision.requestId || known->approvalNonce != decision.approvalNonce ||
      known->step != decision.stage || known->expiresAt != pending->expiresAt)
    return kReplaced;
  return std::nullopt;
}

// Records the user's answer in the state. Failure: control decided before viewing was allowed.
Outcome recordDecision(MaydayState& state, const MaydayDecision& decision) {
  state.pendingApproval.reset();
  MaydayAuthorization& known = *state.authorization;
  if (decision.stage == "view") {
    known.viewAllowed = decision.allow;
    if (!decision.allow) {
      // Dropping the authorization means a later active or control line for this request no longer
      // fits and is ignored. The invitation itself stays on screen.
      state.authorization.reset();
      state.phase = "waiting";
      state.message = "Viewing denied.";
      return {};
    }
    const bool controlAsked = std::ranges::find(known.scopes, "control") != known.scopes.end();
    // The step decides which line is accepted next: "control" lets the control request through,
    // "active" lets the session start. A request whose scopes lack "control" skips the second
    // question.
    known.step = controlAsked ? "control" : "active";
    state.phase = "approved-view";
    state.message = controlAsked ? "Viewing approved — waiting for your separate control decision."
                                 : "Viewing approved — starting view-only support.";
    return {};
  }
  if (!known.viewAllowed || known.step != "control")
    return failure("control cannot be decided before viewing is approved");
  // Declining control does not end the request. It goes on to "active", and applyActive then
  // accepts only the scopes of view access.
  known.controlDecision = decision.allow ? ControlDecision::Allowed : ControlDecision::Declined;
  known.step = "active";
  state.phase = "approved-control";
  state.message = decision.allow ? "Control approved — starting support."
                                 : "Control declined — starting view-only support.";
  return {};
}

// After a failed control write the credentials are hidden and the page shows the write's message.
Result<json> sendOrMarkError(MaydayProcess& process, std::string_view line) {
  // The write runs without the state lock, so the reader can apply lines meanwhile and the status
  // returned below may already include them.
  const auto sent = sendControlLine(process, line);
  std::scoped_lock stateLock(process.shared->lock);
  if (!sent) {
    markError(process.shared->state, sent.error());
    return failure(sent.error());
  }
  return statusObject(process.shared->state);
}

}  // namespace

Result<json> startMayday(MaydayProcess& process, const std::shared_ptr<AgentProcessHolder>& agent,
                         std::string_view access) {
  if (access != "view" && access != "control")
    return failure("choose View only or Allow control before creating an invite");
  std::scoped_lock processLock(process.lock);
  if (process.leavingForUpdate)
    return failure("an update is about to be installed, so Quick Support can't start now");
  if (supportRunning(process))
    return failure("Quick Support is already running");

  // The mark to resume is taken over here, with the agent lock held throughout, so the reader of an earlier
  // attempt that is about to resume unattended access either has done so (and the agent is stopped here)
  // or finds nothing left to resume.
  bool pause = false;
  {
    std::scoped_lock agentLock(agent->lock);
    const bool agentWasRunning = isAgentAlive(*agent);
    if (agentWasRunning)
      terminateAgent(*agent);
    std::scoped_lock stateLock(process.shared->lock);
    pause = agentWasRunning || std::exchange(process.shared->state.resumeUnattended, false);
  }
  const std::uint64_t generation = process.generationCounter = nextGeneration(process.generationCounter);
  process.controlStalled = false;

  auto child = process.launch(access);
  if (!child) {
    if (pause)
      restartPausedAgent(*agent);
    return failure("couldn't start " + std::string(platform::agentFileName()) +
                   " for Quick Support: " + child.error());
  }
  if (!child->input.isOpen() || !child->output.isOpen()) {
    child->input.close();
    child->output.close();
    child->kill();
    (void)child->wait();
    if (pause)
      restartPausedAgent(*agent);
    return failure("couldn't create private Quick Support control channels");
  }

  {
    std::scoped_lock stateLock(process.shared->lock);
    MaydayState& state = process.shared->state;
    state = MaydayState{};
    state.phase = "starting";
    state.access = access;
    state.message = "Creating a private, short-lived support invitation…";
    state.generation = generation;
    state.running = true;
    state.resumeUnattended = pause;
  }

  platform::PipeEnd control = std::move(child->input);
  try {
    std::thread(runObservedSupportReader, process.shared, agent, std::move(child->output), generation,
                BeforeResume{}, process.observer)
        .detach();
  } catch (const std::system_error& error) {
    // Without a reader nothing would ever show the revocation: ask the agent to revoke at once, and keep
    // unattended access paused until a later attempt confirms it.
    (void)control.writeAll(std::string(kRevokeLine) + "\n");
    process.child = std::move(*child);
    std::scoped_lock stateLock(process.shared->lock);
    markError(process.shared->state, std::string("couldn't start Quick Support: ") + error.what());
    return failure(process.shared->state.message);
  }
  process.child = std::move(*child);
  process.controlChannel = std::move(control);
  std::scoped_lock stateLock(process.shared->lock);
  return statusObject(process.shared->state);
}

// Waits on the process lock, so a status request is answered only after a start, answer or
// rotation in progress has finished.
json maydayStatus(MaydayProcess& process) {
  std::scoped_lock processLock(process.lock);
  (void)supportRunning(process);
  return currentStatus(process);
}

Result<json> respondMayday(MaydayProcess& process, const MaydayDecision& decision) {
  if (!isIdentifier(decision.requestId) || !isNonce(decision.approvalNonce) ||
      (decision.stage != "view" && decision.stage != "control"))
    return failure("the support approval response was invalid");
  std::scoped_lock processLock(process.lock);
  std::string line;
  {
    std::scoped_lock stateLock(process.shared->lock);
    MaydayState& state = process.shared->state;
    if (const auto refusal = decisionRefusal(state, decision))
      return failure(std::string(*refusal));
    // Built before the decision is recorded, so a line that cannot be built leaves the approval
    // pending.
    auto built = decisionLine(decision.allow, decision.approvalNonce, decision.requestId, decision.stage);
    if (!built)
      return failure(built.error());
    line = std::move(*built);
    if (auto recorded = recordDecision(state, decision); !recorded)
      return failure(recorded.error());
  }
  // The state lock has to be free here, because sendOrMarkError takes it again and the mutex is
  // not recursive.
  return sendOrMarkError(process, line);
}

Result<json> rotateMayday(MaydayProcess& process) {
  std::scoped_lock processLock(process.lock);
  {
    std::scoped_lock stateLock(process.shared->lock);
    MaydayState& state = process.shared->state;
    if (state.stopping || state.rotating)
      return failure("an invitation update is already in progress");
    if (state.pendingApproval || state.authorization || state.session)
      return failure("finish the current support request before creating another invitation");
    if (!state.joinUrl.empty()) {
      clearHelper(state);
      // The digest must be taken before clearCredentials empties the link.
      state.retiredDigest = digestOf(state.joinUrl);
      state.retireActive = true;
      // The invitation itself stays, so that a refused rotation can restore it.
      clearCredentials(state);
      state.phase = "rotating";
      state.message = "Creating a new invitation and retiring the old one…";
    } else if (state.phase == "waiting" || state.phase == "reconnecting" || state.phase == "error" ||
               state.phase == "ready") {
      clearHelper(state);
      // No link is on screen, but one a helper used earlier may still have its digest, and that
      // block is renewed. Without a digest the flag must be false, since true would turn away
      // every invitation, including the new one.
      state.retireActive = state.retiredDigest.has_value();
      clearCredentials(state);
      state.invite.reset();
      state.phase = "rotating";
      state.message = "Creating a new invitation…";
    } else {
      return failure("there is no completed support session to replace");
    }
    // Stays set until an event or an error settles the rotation; until then another rotation is
    // refused.
    state.rotating = true;
  }
  return sendOrMarkError(process, kRotateLine);
}

Result<json> stopMayday(MaydayProcess& process) {
  std::scoped_lock processLock(process.lock);
  // The reader brings unattended access back only if it still finds the resume mark when the
  // revocation line arrives, hence keepResume.
  return stopSupport(process, /*keepResume=*/true);
}

Outcome openMaydayScanner() {
  const std::string helperPage = std::string(settings::kServiceOrigin) + "/connect";
  if (auto opened = platform::startBrowserAt(helperPage); !opened)
    return failure("couldn't open the MAYDAY helper page: " + opened.error());
  return {};
}

}  // namespace hx
