#include "shell/mayday_support_control.h"

namespace hx {

namespace {

bool needsSafeStop(MaydayProcess& process) {
  return supportRunning(process) && !revocationConfirmed(process);
}

QuickSupportControl::SafeStop stopOutcome(MaydayProcess& process, bool sent) {
  if (sent)
    return QuickSupportControl::SafeStop::Started;
  return process.controlStalled ? QuickSupportControl::SafeStop::Overdue
                                : QuickSupportControl::SafeStop::Failed;
}

}  // namespace

QuickSupportControl::SafeStop MaydaySupportControl::beginSafeClose() {
  std::scoped_lock processLock(process_->lock);
  if (!needsSafeStop(*process_))
    return SafeStop::NotNeeded;
  const bool sent = stopSupport(*process_, /*keepResume=*/true).has_value();
  return stopOutcome(*process_, sent);
}

QuickSupportControl::SafeStop MaydaySupportControl::beginSafeQuit() {
  std::scoped_lock processLock(process_->lock);
  if (!needsSafeStop(*process_))
    return SafeStop::NotNeeded;
  // A program that is leaving never brings unattended access back behind the user's back.
  clearResume(*process_);
  const bool sent = stopSupport(*process_, /*keepResume=*/false).has_value();
  return stopOutcome(*process_, sent);
}

QuickSupportControl::Revocation MaydaySupportControl::readRevocation() {
  std::scoped_lock processLock(process_->lock);
  const bool ended = !supportRunning(*process_);
  std::scoped_lock stateLock(process_->shared->lock);
  return {.revoked = process_->shared->state.revoked,
          .running = process_->shared->state.running,
          .processEnded = ended};
}

}  // namespace hx
