// The question that Quick Support puts before the local user while a helper waits for an answer, as the
// desktop may announce it outside the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/mayday_state.h"

namespace hx {

struct ConsentQuestion {
  std::string requestId;
  std::string approvalNonce;
  std::string stage;  // "view" or "control"
  std::string helperEmail;
  bool operator==(const ConsentQuestion&) const = default;
};

// The approval still waiting for an answer at `nowMs`; none once it was answered, withdrawn or expired.
std::optional<ConsentQuestion> waitingQuestion(const MaydayState& state, std::uint64_t nowMs);

// "helper@example.org asks to view this PC", or "… to control this PC".
std::string consentQuestionText(const ConsentQuestion& question);

}  // namespace hx
