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
  auto start = [process, startInstaller = handOff.startInstaller, pause = std::move(pause)](
                   const std::filesystem::path& installer, std::string_view checksum) -> Outcome {
    {
      std::unique_lock processLock = lockOnceSupportEnded(*process, pause);
      process->leavingForUpdate = true;
    }
    Outcome started = startInstaller(installer, checksum);
    if (!started) {
      std::scoped_lock processLock(process->lock);
      process->leavingForUpdate = false;
    }
    return started;
  };
  return {std::move(handOff.localDataFolder), std::move(start), std::move(handOff.makeWay)};
}

}  // namespace hx
