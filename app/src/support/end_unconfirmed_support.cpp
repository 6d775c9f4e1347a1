#include "support/end_unconfirmed_support.h"

namespace hx {

Result<nlohmann::json> endUnconfirmedSupport(MaydayProcess& process) {
  std::scoped_lock processLock(process.lock);
  const bool running = supportRunning(process);
  if (!revocationConfirmed(process)) {
    if (!running)
      return failure("Quick Support is not running");
    process.child->kill();
    (void)process.child->wait();
    (void)supportRunning(process);  // finds it ended, and lets its record and channel go
  }
  std::scoped_lock stateLock(process.shared->lock);
  return statusObject(process.shared->state);
}

}  // namespace hx
