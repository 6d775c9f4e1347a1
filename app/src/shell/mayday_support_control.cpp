#include "shell/mayday_support_control.h"

namespace hx {

namespace {

// The caller holds the process lock. Support that has already ended needs no stop, even if its
// revocation was never confirmed.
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

// Under the process lock, before the stop is sent: the generation cannot change in between.
void MaydaySupportControl::noteLeaving() {
  if (history_)
    history_->noteLeaving(process_->generationCounter);
}

QuickSupportControl::SafeStop MaydaySupportControl::beginSafeClose() {
  std::scoped_lock processLock(process_->lock);
  if (!needsSafeStop(*process_))
    return SafeStop::NotNeeded;
  noteLeaving();
  const bool sent = stopSupport(*process_, /*keepResume=*/true).has_value();
  return stopOutcome(*process_, sent);
}

QuickSupportControl::SafeStop MaydaySupportControl::beginSafeQuit() {
  std::scoped_lock processLock(process_->lock);
  if (!needsSafeStop(*process_))
    return SafeStop::NotNeeded;
  // A program that is leaving never brings unattended access back behind the user's back.
  clearResume(*process_);
  noteLeaving();
  const bool sent = stopSupport(*process_, /*keepResume=*/false).has_value();
  return stopOutcome(*process_, sent);
}

QuickSupportControl::Revocation MaydaySupportControl::readRevocation() {
  std::scoped_lock processLock(process_->lock);
  const bool ended = !supportRunning(*process_);
  Revocation revocation;
  {
    std::scoped_lock stateLock(process_->shared->lock);
    revocation = {.revoked = process_->shared->state.revoked,
                  .running = process_->shared->state.running,
                  .processEnded = ended};
  }
  // The support reader writes the history just after it applied the revocation; a quit that ended the
  // process in between would leave the entry open. Until then the revocation counts as still awaited.
  if (revocation.revoked && history_ && !history_->ended(process_->generationCounter))
    return {.revoked = false, .running = true, .processEnded = false};
  return revocation;
}

}  // namespace hx
