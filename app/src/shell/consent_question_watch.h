// Tells the event loop when the Quick Support question waiting for the user changes, so that a helper
// waiting for a window nobody looks at can be announced. A question arrives only through the support
// reader, which signals each change it makes: with no question waiting the watch sleeps until then. A
// waiting question goes by an answer on the request workers' threads, by a withdrawal, or by the clock
// alone (expiry), so while one waits the watch also reads the state on a short period.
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
  // Returns once the question may differ from the last one posted: at the reader's signal when none was
  // posted, or after at most a period while one waits.
  void waitForChange();

 private:
  std::shared_ptr<SharedMaydayState> state_;
  std::function<std::uint64_t()> nowMs_;
  std::optional<ConsentQuestion> posted_;
};

// The watch's thread body: a check at each possible change until the loop has ended.
void watchConsentQuestions(ConsentQuestionWatch watch, EventLoopProxy loop);

}  // namespace hx
