// Tells the event loop when the Quick Support question waiting for the user changes, so that a helper
// waiting for a window nobody looks at can be announced. The question appears on the support reader's
// thread and goes on the request workers' (an answer) or by the clock alone (expiry), so the watch reads
// the state on a short period rather than hooking every place that changes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/event_loop_proxy.h"
#include "support/consent_question.h"

namespace hx {

inline constexpr std::chrono::milliseconds kConsentWatchPeriod{250};

class ConsentQuestionWatch {
 public:
  ConsentQuestionWatch(std::shared_ptr<SharedMaydayState> state, std::function<std::uint64_t()> nowMs)
      : state_(std::move(state)), nowMs_(std::move(nowMs)) {}

  // Reads the state once (under the state lock alone); posts ConsentQuestionChanged when the question
  // differs from the last one posted. False once the loop takes no more events.
  bool check(EventLoopPort& loop);

 private:
  std::shared_ptr<SharedMaydayState> state_;
  std::function<std::uint64_t()> nowMs_;
  std::optional<ConsentQuestion> posted_;
};

// The watch's thread body: a check every period until the loop has ended.
void watchConsentQuestions(ConsentQuestionWatch watch, EventLoopProxy loop);

}  // namespace hx
