/*
 * Derives the open consent question from the support state and puts it into words.
 */
#include "support/consent_question.h"

namespace hx {

std::optional<ConsentQuestion> waitingQuestion(const MaydayState& state, std::uint64_t nowMs) {
  const auto& pending = state.pendingApproval;
  // A question expires at the very millisecond of expiresAt, and a stop in progress withdraws it.
  if (!pending || pending->expiresAt <= nowMs || state.stopping)
    return std::nullopt;
  return ConsentQuestion{pending->requestId, pending->approvalNonce, pending->stage, pending->helperEmail};
}

std::string consentQuestionText(const ConsentQuestion& question) {
  return question.helperEmail +
         (question.stage == "control" ? " asks to control this PC" : " asks to view this PC");
}

}  // namespace hx
