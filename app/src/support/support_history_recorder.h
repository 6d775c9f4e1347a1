// Turns the support reader's steps into the history entry of each support attempt: who asked, what the
// user answered, when viewing and control began and ended, and how support ended. It only keeps the
// entries in memory; writing them down is the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/support_history_entry.h"
#include "support/support_step.h"

namespace hx {

class SupportHistoryRecorder {
 public:
  SupportHistoryRecorder(HistoryOwner owner, std::function<std::string()> newId)
      : owner_(std::move(owner)), newId_(std::move(newId)) {}

  // The entries the step changed: the attempt's own, and at a start also an earlier one that this step
  // closed because its reader never saw its end. Nothing for a step of an attempt that is no longer current.
  std::vector<HistoryEntry> apply(const SupportStep& step);

  // The user's answer, once the support process has been told it. The state alone cannot always show it:
  // a stop right after a denial leaves the state as a stop alone would.
  void noteAnswer(std::uint64_t generation, const std::string& requestId, const std::string& approvalNonce,
                  const std::string& stage, bool allow);

  // Whether the entry of the attempt of this generation is closed.
  bool ended(std::uint64_t generation) const {
    return entry_ && generation_ == generation && entry_->endedAt != 0;
  }

  // The attempt of this generation is being stopped because Halvex is closing or quitting.
  void noteLeaving(std::uint64_t generation) { leavingGeneration_ = generation; }

 private:
  // The request of the helper recorded last, known in memory only, so that later steps can be matched
  // to that helper.
  struct Tracked {
    std::string requestId{};
    std::string approvalNonce{};
    std::uint64_t questionExpiresAt = 0;
    bool settled = false;
  };

  bool tracks(const std::string& requestId, const std::string& approvalNonce) const;
  HistoryHelper& trackedHelper() { return entry_->helpers.back(); }
  void settle(std::uint64_t at, HelperDecision unanswered);
  void syncAnswers(const SupportSnapshot& before, std::uint64_t now);
  void applyLine(const SupportStep& step);
  void close(HistoryEndReason reason, std::uint64_t at);
  HistoryEndReason endWithoutRevocation() const;

  HistoryOwner owner_{};
  std::function<std::string()> newId_;
  std::optional<HistoryEntry> entry_{};
  std::uint64_t generation_ = 0;
  std::optional<Tracked> tracked_{};
  std::uint64_t lastInviteExpiresAt_ = 0;
  bool stopRequested_ = false;
  std::optional<std::uint64_t> leavingGeneration_{};
};

}  // namespace hx
