/*
 * Delays an installer's start until no support process runs, by polling under the process lock and
 * wrapping the hand-off's start function.
 */
#include "shell/installer_waits_for_support.h"

#include <utility>

namespace hx {

std::unique_lock<std::mutex> lockOnceSupportEnded(MaydayProcess& process,
                                                  const std::function<void()>& pause) {
  for (;;) {
    // The lock that covered the check is the one returned, so nothing that takes it can start a
    // session in between.
    std::unique_lock processLock(process.lock);
    if (!supportRunning(process))
      return processLock;
    processLock.unlock();
    pause();
  }
}

InstallerHandOff handOffAfterSupport(std::shared_ptr<MaydayProcess> process, InstallerHandOff handOff,
                                     std::function<void()> pause) {
  auto start = [process, startInstaller = handOff.startInstaller,
                pause = std::move(pause)](const std::filesystem::path& installer) -> Outcome {
    std::unique_lock processLock = lockOnceSupportEnded(*process, pause);
    Outcome started = startInstaller(installer);
    // A failed start skips this, and processLock unlocks as it goes out of scope.
    if (started)
      processLock.release();  // held by this thread until makeWay ends the program
    return started;
  };
  return {std::move(handOff.localDataFolder), std::move(start), std::move(handOff.makeWay)};
}

}  // namespace hx
