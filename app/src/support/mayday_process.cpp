#include "support/mayday_process.h"

#include "agent/agent_launch.h"
#include "build_settings.h"
#include "support/control_lines.h"

namespace hx {

Result<platform::ChildProcess> launchSupportProcess(std::string_view access) {
  auto environment = agentRunEnvironment();
  std::vector<std::pair<std::string, std::string>> ordered{{"HX_UI_BRIDGE", "1"}};
  // Takes just these three from the agent's environment, in this order; a name that is not there
  // is skipped.
  for (const char* name : {"HX_PARENT_PID", "HX_APP_VERSION", "HX_APP_BUILD"}) {
    for (auto& entry : environment) {
      if (entry.first == name)
        ordered.push_back(std::move(entry));
    }
  }
  return startAgentProcess(
      {.arguments = {"mayday", "--url", std::string(settings::kRelayUrl), "--access", std::string(access)},
       .environmentAdditions = std::move(ordered),
       .pipeInput = true,
       .pipeOutput = true,
       .discardError = true});
}

std::uint64_t nextGeneration(std::uint64_t counter) {
  // Unsigned addition wraps: 2^64 - 1 plus 1 is 0, which becomes 1.
  const std::uint64_t next = counter + 1;
  return next == 0 ? 1 : next;
}

bool supportRunning(MaydayProcess& process) {
  if (!process.child)
    return false;
  // Ended only once the system says so; on Windows a state that cannot be read counts as running.
  if (!process.child->hasEnded())
    return true;
  // Child and channel go together, so no later line is written to a process that has ended.
  process.child.reset();
  process.controlChannel.close();
  return false;
}

bool revocationConfirmed(MaydayProcess& process) {
  std::scoped_lock stateLock(process.shared->lock);
  return process.shared->state.revoked;
}

void clearResume(MaydayProcess& process) {
  std::scoped_lock stateLock(process.shared->lock);
  process.shared->state.resumeUnattended = false;
}

Outcome sendControlLine(MaydayProcess& process, std::string_view text) {
  if (!supportRunning(process))
    return failure("Quick Support is not running");
  constexpr std::string_view kStalled = "couldn't control Quick Support: it stopped reading its commands";
  if (!process.controlChannel.isOpen())
    return failure(
        std::string(process.controlStalled ? kStalled : "the Quick Support control channel is unavailable"));
  std::string line(text);
  line += '\n';
  const auto written =
      process.controlChannel.writeAllBefore(line, std::chrono::steady_clock::now() + kControlLineWait);
  if (!written)
    return failure("couldn't control Quick Support: " + written.error());
  if (!*written) {
    process.controlChannel.close();
    process.controlStalled = true;
    return failure(std::string(kStalled));
  }
  return {};
}

Result<nlohmann::json> stopSupport(MaydayProcess& process, bool keepResume) {
  auto& shared = *process.shared;
  if (!supportRunning(process)) {
    std::scoped_lock stateLock(shared.lock);
    // A repeated stop after a confirmed revocation has nothing left to do, and that is a success.
    if (shared.state.revoked)
      return statusObject(shared.state);
    return failure("Quick Support is not running");
  }
  {
    std::scoped_lock stateLock(shared.lock);
    MaydayState& state = shared.state;
    // This can only turn the resume off, never back on. It comes before the test for a stop in
    // progress, so that a second stop can still withdraw the resume although it sends no second
    // revoke line.
    state.resumeUnattended = state.resumeUnattended && keepResume;
    if (state.stopping)
      return statusObject(state);
    clearHelper(state);
    // No invitation at all is shown again before the next start.
    state.retireActive = true;
    state.retiredDigest.reset();
    clearCredentials(state);
    state.invite.reset();
    state.phase = "stopping";
    state.message = "Revoking the invitation and safely ending support…";
    state.rotating = false;
    state.stopping = true;
  }
  // The state lock is released by now, as a pipe write may block and the reader needs that lock
  // for each line. `stopping` is already set, so an answer that comes at once finds the stop
  // recorded.
  const auto sent = sendControlLine(process, kRevokeLine);
  std::scoped_lock stateLock(shared.lock);
  if (!sent) {
    markError(shared.state, sent.error());
    return failure(sent.error());
  }
  return statusObject(shared.state);
}

}  // namespace hx
