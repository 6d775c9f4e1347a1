#include "shell/mayday_support_control.h"

namespace hx {

namespace {

bool needsSafeStop(MaydayProcess& process) {
  return supportRunning(process) && !revocationConfirmed(process);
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
  return stopSupport(*process_, /*keepResume=*/true) ? SafeStop::Started : SafeStop::Failed;
}

QuickSupportControl::SafeStop MaydaySupportControl::beginSafeQuit() {
  std::scoped_lock processLock(process_->lock);
  if (!needsSafeStop(*process_))
    return SafeStop::NotNeeded;
  // A program that is leaving never brings unattended access back behind the user's back.
  clearResume(*process_);
  noteLeaving();
  return stopSupport(*process_, /*keepResume=*/false) ? SafeStop::Started : SafeStop::Failed;
}

QuickSupportControl::Revocation MaydaySupportControl::readRevocation() {
  std::scoped_lock processLock(process_->lock);
  std::scoped_lock stateLock(process_->shared->lock);
  return {.revoked = process_->shared->state.revoked, .running = process_->shared->state.running};
}

}  // namespace hx
