/*
 * Copies the parts of the live support state that an observer needs into a snapshot with its own
 * strings and lists, so it can still be used after the state lock is released.
 */
#include "support/support_step.h"

namespace hx {

SupportSnapshot snapshotOf(const MaydayState& state) {
  // The invitation's expiry is kept apart from the question's own, set below; the recorder
  // compares each with the clock separately.
  SupportSnapshot snapshot{.generation = state.generation,
                           .access = state.access,
                           .phase = state.phase,
                           .stopping = state.stopping,
                           .revoked = state.revoked,
                           .inviteExpiresAt = state.expiresAt,
                           .session = state.session,
                           .activeScopes = state.activeScopes};
  // Left empty when no approval is pending, which is how the recorder tells that a question has
  // newly appeared.
  if (const auto& pending = state.pendingApproval)
    snapshot.question = SupportSnapshot::Question{.requestId = pending->requestId,
                                                  .approvalNonce = pending->approvalNonce,
                                                  .stage = pending->stage,
                                                  .helperEmail = pending->helperEmail,
                                                  .helperVerified = pending->helperVerified,
                                                  .expiresAt = pending->expiresAt};
  // Filled independently of the question, so the answers given so far can be read when no question
  // is open.
  if (const auto& known = state.authorization)
    snapshot.request = SupportSnapshot::Request{.requestId = known->requestId,
                                                .approvalNonce = known->approvalNonce,
                                                .viewAllowed = known->viewAllowed,
                                                .controlDecision = known->controlDecision};
  return snapshot;
}

}  // namespace hx
