// The support process record: the one support-mode agent, its control channel, and the generation
// counter. It is the holder shared by the request workers, the event loop and sign-out.
//
// Lock order: the process lock is taken before the agent lock (AgentProcessHolder) and before the state
// lock (SharedMaydayState). The state lock is never held while another lock is taken. The support reader
// takes the state lock alone for each line; to resume unattended access it takes the agent lock, and the
// state lock inside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/child_process.h"
#include "support/mayday_state.h"
#include "support/support_step.h"

namespace hx {

// Starts `hx-agent mayday` for the access; the seam lets tests make the start fail.
using SupportLauncher = std::function<Result<platform::ChildProcess>(std::string_view access)>;

// The real start: the relay URL, the access, the agent's environment with HX_UI_BRIDGE first, standard
// input and output as private pipes, standard error to the null device.
Result<platform::ChildProcess> launchSupportProcess(std::string_view access);

// How long a control line may take to reach a support process. The writer holds the process lock (on
// close and quit, the event loop too), so a process that stopped reading must not hold it any longer.
inline constexpr std::chrono::seconds kControlLineWait{2};

struct MaydayProcess {
  std::mutex lock;
  // None when never started or found ended. Its output pipe belongs to the reader thread.
  std::optional<platform::ChildProcess> child;
  platform::PipeEnd controlChannel;
  // A control line of the current support process did not get through in time: it stopped reading, and
  // its channel was closed, as a line may have been cut short. Only ending the process is left.
  bool controlStalled = false;
  // The update's installer is about to start and the program to end: no support session may start.
  bool leavingForUpdate = false;
  std::uint64_t generationCounter = 0;
  const std::shared_ptr<SharedMaydayState> shared = std::make_shared<SharedMaydayState>();
  SupportLauncher launch = launchSupportProcess;
  // Handed to each support reader, which tells it every step (the history of Quick Support); set at start-up.
  SupportObserver observer;
};

// Everything below needs the process lock held.

// Whether the support process still runs; an ended one is released with its control channel.
bool supportRunning(MaydayProcess& process);
// The support process confirmed the revocation of its invitation.
bool revocationConfirmed(MaydayProcess& process);
// Unattended access is not to come back when this support attempt ends (quit, sign-out, stopAgent).
void clearResume(MaydayProcess& process);
// Writes one command line, within kControlLineWait. Lines never interleave, since every writer holds the
// process lock.
Outcome sendControlLine(MaydayProcess& process, std::string_view text);
// Asks the agent to revoke the invitation and end support. keepResume false means unattended access stays
// off afterwards. The status object, or the failure message.
Result<nlohmann::json> stopSupport(MaydayProcess& process, bool keepResume);

// The next generation: never 0, even when the counter wraps.
std::uint64_t nextGeneration(std::uint64_t counter);

}  // namespace hx
