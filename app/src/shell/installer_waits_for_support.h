// An update never ends a live Quick Support session: the installer's start, and the program's exit that
// follows it, wait until no support process runs, so the window, the helper's line and Cancel stay while
// someone is connected. From then on no new session may start, but the process lock is not held while the
// installer starts (which, through the shell's elevation prompt, may take as long as the user takes).
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "support/mayday_process.h"
#include "update/self_update.h"

namespace hx {

// Takes the Quick Support process lock once no support process runs. No lock is held between looks, so the
// session, its requests and the event loop go on meanwhile; `pause` is the time between looks.
std::unique_lock<std::mutex> lockOnceSupportEnded(MaydayProcess& process, const std::function<void()>& pause);

// The hand-off whose installer starts only once support has ended. Under the process lock it then marks the
// program as leaving for the update, so no new session starts only to be ended by the exit, and lets the
// lock go before the start; a failed start clears the mark again.
InstallerHandOff handOffAfterSupport(std::shared_ptr<MaydayProcess> process, InstallerHandOff handOff,
                                     std::function<void()> pause);

}  // namespace hx
