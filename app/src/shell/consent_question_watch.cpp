/*
 * Polls the shared support state and posts an event to the loop when the waiting question differs
 * from the last one posted.
 */
#include "shell/consent_question_watch.h"

#include <mutex>
#include <thread>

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

void watchConsentQuestions(ConsentQuestionWatch watch, EventLoopProxy loop) {
  while (watch.check(*loop))
    std::this_thread::sleep_for(kConsentWatchPeriod);
}

}  // namespace hx
