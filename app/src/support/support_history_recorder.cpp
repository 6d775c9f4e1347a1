/*
 * Builds the history entry of one support attempt by comparing the state before and after each
 * step. A Started step opens the entry; each later step of the same generation first goes through
 * syncAnswers, which takes in what the user did since the previous step, and a Line step then
 * through applyLine. The entry's last helper is the one being followed, and tracked_ holds the ids
 * that match requests to it until settle finishes it. A revocation, the channel's end or a new
 * start closes the entry. No lock is taken here, so calls must not overlap.
 */
#include "support/support_history_recorder.h"

#include <algorithm>

namespace hx {

namespace {

// The stage counts because a control question carries the same two ids as the view question before
// it.
bool sameQuestion(const SupportSnapshot::Question& a, const SupportSnapshot::Question& b) {
  return a.requestId == b.requestId && a.approvalNonce == b.approvalNonce && a.stage == b.stage;
}

bool waitsForAnswer(const HistoryHelper& helper) {
  return helper.view == HelperDecision::Pending || helper.control == HelperDecision::Pending;
}

}  // namespace

// False once the helper is settled, so a later view question counts as a new helper even with the
// same ids.
bool SupportHistoryRecorder::tracks(const std::string& requestId, const std::string& approvalNonce) const {
  return tracked_ && !tracked_->settled && tracked_->requestId == requestId &&
         tracked_->approvalNonce == approvalNonce;
}

// Does nothing the second time, so callers need not check first. With a question that lapses at
// 1000, settling at 1200 as Unanswered or Withdrawn gives Expired, while Denied stays Denied.
void SupportHistoryRecorder::settle(std::uint64_t at, HelperDecision unanswered) {
  if (!tracked_ || tracked_->settled)
    return;
  const bool lapsed = tracked_->questionExpiresAt <= at;
  settleHelper(trackedHelper(), at,
               lapsed && unanswered != HelperDecision::Denied ? HelperDecision::Expired : unanswered);
  tracked_->settled = true;
}

// Between two lines only the page's requests change the state: an answer, or a stop.
void SupportHistoryRecorder::syncAnswers(const SupportSnapshot& before, std::uint64_t now) {
  // Kept until the next start, since the closing reason depends on it even if a later state no
  // longer shows the stop.
  if (before.stopping)
    stopRequested_ = true;
  if (!tracked_ || tracked_->settled)
    return;
  HistoryHelper& helper = trackedHelper();
  if (before.request && tracks(before.request->requestId, before.request->approvalNonce)) {
    if (before.request->viewAllowed && helper.view == HelperDecision::Pending)
      helper.view = HelperDecision::Allowed;
    // Control becomes Pending only when applyLine sees its question. An answer that noteAnswer has
    // already recorded is not Pending and stays as it is.
    if (helper.control == HelperDecision::Pending &&
        before.request->controlDecision != ControlDecision::Undecided)
      helper.control = before.request->controlDecision == ControlDecision::Allowed
                           ? HelperDecision::Allowed
                           : HelperDecision::KeptViewOnly;
  } else if (helper.viewStartedAt == 0) {
    // Denying viewing drops the request and waits for the next helper; a stop drops it too. An answer is
    // taken only before the question lapses, so a denial stays a denial however late it is seen here.
    const bool denied = before.phase == "waiting" && !before.stopping;
    if (denied)
      settle(now, HelperDecision::Denied);
    else
      settle(now, HelperDecision::Unanswered);
  } else if (!before.session) {
    settle(now, HelperDecision::Unanswered);  // a stop ended the live session
  }
  // Checked after the answers are taken in: viewing allowed at 900 for a question that lapses at
  // 1000 still counts as allowed when first seen at 1200.
  if (tracked_ && !tracked_->settled && waitsForAnswer(trackedHelper()) && tracked_->questionExpiresAt <= now)
    settle(now, HelperDecision::Expired);
}

void SupportHistoryRecorder::applyLine(const SupportStep& step) {
  const SupportSnapshot& before = step.before;
  const SupportSnapshot& after = step.after;
  const std::uint64_t now = step.nowMs;
  if (tracked_ && !tracked_->settled) {
    HistoryHelper& helper = trackedHelper();
    const bool started = after.session && after.session != before.session;
    // The request is matched in the state before the line, the one the new session grew out of.
    if (started && before.request && tracks(before.request->requestId, before.request->approvalNonce)) {
      helper.view = HelperDecision::Allowed;
      helper.viewStartedAt = now;
      if (std::ranges::find(after.activeScopes, "control") != after.activeScopes.end()) {
        helper.control = HelperDecision::Allowed;
        helper.controlStartedAt = now;
      }
    } else if (helper.viewStartedAt != 0) {
      // Once viewing has begun, only the loss of the session settles the helper here; before that,
      // a dropped or replaced request does.
      if (!after.session)
        settle(now, HelperDecision::Unanswered);
    } else if (!after.request || !tracks(after.request->requestId, after.request->approvalNonce)) {
      settle(now, step.event == SupportEventKind::Cancelled ? HelperDecision::Withdrawn
                                                            : HelperDecision::Unanswered);
    }
  }
  // A question can stay in the state over several lines. Taking it in again could set an answered
  // control decision back to Pending.
  if (after.question && (!before.question || !sameQuestion(*before.question, *after.question))) {
    const SupportSnapshot::Question& question = *after.question;
    if (question.stage == "view" && !tracks(question.requestId, question.approvalNonce)) {
      // The previous helper must be settled before the new one is added, because trackedHelper
      // returns the last in the list.
      settle(now, HelperDecision::Unanswered);
      entry_->helpers.push_back(
          HistoryHelper{.email = question.helperEmail, .verified = question.helperVerified, .askedAt = now});
      tracked_ = Tracked{question.requestId, question.approvalNonce, question.expiresAt};
    } else if (question.stage == "control" && tracks(question.requestId, question.approvalNonce)) {
      trackedHelper().control = HelperDecision::Pending;
      // The control question has its own deadline, which replaces that of the view question.
      tracked_->questionExpiresAt = question.expiresAt;
    }
  }
  // Zero leaves the last known expiry in place for the comparison at revocation.
  if (after.inviteExpiresAt != 0)
    lastInviteExpiresAt_ = after.inviteExpiresAt;
  if (step.event == SupportEventKind::Revoked && after.revoked && !before.revoked) {
    // With an invitation that expires at 5000, a revocation at 5200 is Expired and one at 4800
    // EndedRemotely; a requested stop takes precedence over both.
    const bool lapsed = lastInviteExpiresAt_ != 0 && lastInviteExpiresAt_ <= now;
    close(stopRequested_ ? HistoryEndReason::Stopped
                         : (lapsed ? HistoryEndReason::Expired : HistoryEndReason::EndedRemotely),
          now);
  }
}

// Changes only a decision that is still Pending. No time is passed in, so a denied view is settled
// at the entry's lastSeenAt. The caller gets the changed entry from the next apply that returns
// it.
void SupportHistoryRecorder::noteAnswer(std::uint64_t generation, const std::string& requestId,
                                        const std::string& approvalNonce, const std::string& stage,
                                        bool allow) {
  if (!entry_ || entry_->endedAt != 0 || generation != generation_ || !tracks(requestId, approvalNonce))
    return;
  HistoryHelper& helper = trackedHelper();
  if (stage == "control" && helper.control == HelperDecision::Pending)
    helper.control = allow ? HelperDecision::Allowed : HelperDecision::KeptViewOnly;
  else if (stage == "view" && helper.view == HelperDecision::Pending && allow)
    helper.view = HelperDecision::Allowed;
  else if (stage == "view" && helper.view == HelperDecision::Pending)
    settle(entry_->lastSeenAt, HelperDecision::Denied);
}

// For an end with no revocation seen: a requested stop is then Unconfirmed, not Stopped.
HistoryEndReason SupportHistoryRecorder::endWithoutRevocation() const {
  return stopRequested_ ? HistoryEndReason::Unconfirmed : HistoryEndReason::Failed;
}

void SupportHistoryRecorder::close(HistoryEndReason reason, std::uint64_t at) {
  settle(at, HelperDecision::Unanswered);
  // Leaving refines only a confirmed stop; the other reasons stand.
  if (reason == HistoryEndReason::Stopped && leavingGeneration_ == generation_)
    reason = HistoryEndReason::ClosedOrQuit;
  // If the clock was set back, the end is not put before the start: started at 500 and closed at
  // 450 gives 500.
  entry_->endedAt = std::max(at, entry_->startedAt);
  entry_->lastSeenAt = entry_->endedAt;
  entry_->endReason = reason;
}

std::vector<HistoryEntry> SupportHistoryRecorder::apply(const SupportStep& step) {
  std::vector<HistoryEntry> changed;
  if (step.kind == SupportStep::Kind::Started) {
    if (entry_ && entry_->endedAt == 0) {
      // Closed at the time it was last seen, as nothing is known of it after that.
      close(endWithoutRevocation(), entry_->lastSeenAt);
      changed.push_back(*entry_);
    }
    entry_ = HistoryEntry{.id = newId_(),
                          .owner = owner_,
                          .startedAt = step.nowMs,
                          .lastSeenAt = step.nowMs,
                          .access = step.after.access};
    generation_ = step.after.generation;
    // The new entry has no helpers yet, so a leftover tracked_ would make trackedHelper read the
    // back of an empty list.
    tracked_.reset();
    lastInviteExpiresAt_ = step.after.inviteExpiresAt;
    stopRequested_ = step.after.stopping;
    changed.push_back(*entry_);
    return changed;
  }
  // Also ends the matter after a revocation: the channel's end that follows finds the entry closed
  // and changes nothing.
  if (!entry_ || entry_->endedAt != 0 || step.before.generation != generation_)
    return changed;
  entry_->lastSeenAt = std::max(entry_->lastSeenAt, step.nowMs);
  // Must come before applyLine, which could otherwise settle a helper as Unanswered although the
  // user had already answered.
  syncAnswers(step.before, step.nowMs);
  if (step.kind == SupportStep::Kind::Line)
    applyLine(step);
  if (step.kind == SupportStep::Kind::ChannelEnd && entry_->endedAt == 0)
    close(endWithoutRevocation(), step.nowMs);
  changed.push_back(*entry_);
  return changed;
}

}  // namespace hx
