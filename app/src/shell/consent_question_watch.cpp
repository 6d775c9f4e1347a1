#include "shell/consent_question_watch.h"

#include <mutex>

namespace hx {

bool ConsentQuestionWatch::check(EventLoopPort& loop) {
  std::optional<ConsentQuestion> question;
  {
    std::scoped_lock guard(state_->lock);
    question = waitingQuestion(state_->state, nowMs_());
  }
  // posted_ starts empty, so a first look that finds no question posts nothing.
  if (question == posted_)
    return true;
  app_event::ConsentQuestionChanged changed;
  if (question)
    changed.question = consentQuestionText(*question);
  if (!loop.post(std::move(changed)))
    return false;
  posted_ = std::move(question);
  return true;
}

void ConsentQuestionWatch::waitForChange() {
  std::unique_lock guard(state_->lock);
  // Tested under the lock the reader changes the state under, so no change slips in before the wait.
  const auto differs = [this] { return waitingQuestion(state_->state, nowMs_()) != posted_; };
  if (posted_)
    state_->readerChanged.wait_for(guard, kConsentWatchPeriod, differs);
  else
    state_->readerChanged.wait(guard, differs);
}

void watchConsentQuestions(ConsentQuestionWatch watch, EventLoopProxy loop) {
  while (watch.check(*loop))
    watch.waitForChange();
}

}  // namespace hx
