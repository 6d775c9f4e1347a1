// An update never ends a live Quick Support session: the installer's start, and the program's exit that
// follows it, wait until no support process runs, so the window, the helper's line and Cancel stay while
// someone is connected.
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

// The hand-off whose installer starts only once support has ended. From then on the process lock stays
// held until the program has made way, so no new session starts only to be ended by the exit; a failed
// start lets it go again.
InstallerHandOff handOffAfterSupport(std::shared_ptr<MaydayProcess> process, InstallerHandOff handOff,
                                     std::function<void()> pause);

}  // namespace hx
