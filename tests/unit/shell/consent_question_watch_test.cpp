#include "shell/consent_question_watch.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace hx {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000'000;

// Keeps what was posted; refuses once `ended`, as a loop that has finished does.
class RecordingPort final : public EventLoopPort {
 public:
  bool post(AppEvent event) override {
    if (ended)
      return false;
    posted.push_back(std::get<app_event::ConsentQuestionChanged>(event).question);
    return true;
  }
  std::vector<std::optional<std::string>> posted;
  bool ended = false;
};

void ask(SharedMaydayState& shared, std::string requestId, std::string stage) {
  std::scoped_lock guard(shared.lock);
  shared.state.pendingApproval =
      MaydayPendingApproval{.requestId = std::move(requestId),
                            .approvalNonce = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ",
                            .stage = std::move(stage),
                            .helperEmail = "helper@example.org",
                            .helperVerified = true,
                            .scopes = {"view"},
                            .expiresAt = kNow + 60'000,
                            .generation = 1};
}

// Each change is posted once: a new question, another request of the same wording, the answer, and the
// expiry that comes by the clock alone.
TEST(ConsentQuestionWatch, PostsEachChangeOfTheWaitingQuestionOnce) {
  auto shared = std::make_shared<SharedMaydayState>();
  std::uint64_t now = kNow;
  ConsentQuestionWatch watch(shared, [&now] { return now; });
  RecordingPort loop;
  const std::string view = "helper@example.org asks to view this PC";

  EXPECT_TRUE(watch.check(loop));  // nothing asked: nothing to tell
  ask(*shared, "0f8fad5b-d9cb-469f-a165-70867728950e", "view");
  EXPECT_TRUE(watch.check(loop));
  EXPECT_TRUE(watch.check(loop));
  ask(*shared, "1b4e28ba-2fa1-41d2-883f-0016d3cca427", "view");  // replaced by another helper's request
  EXPECT_TRUE(watch.check(loop));
  {
    std::scoped_lock guard(shared->lock);
    shared->state.pendingApproval.reset();  // answered
  }
  EXPECT_TRUE(watch.check(loop));
  ask(*shared, "1b4e28ba-2fa1-41d2-883f-0016d3cca427", "control");
  EXPECT_TRUE(watch.check(loop));
  now = kNow + 60'000;  // expired
  EXPECT_TRUE(watch.check(loop));
  EXPECT_EQ(loop.posted,
            (std::vector<std::optional<std::string>>{
                view, view, std::nullopt, "helper@example.org asks to control this PC", std::nullopt}));
}

TEST(ConsentQuestionWatch, StopsOnceTheLoopHasEnded) {
  auto shared = std::make_shared<SharedMaydayState>();
  ConsentQuestionWatch watch(shared, [] { return kNow; });
  RecordingPort loop;
  loop.ended = true;
  EXPECT_TRUE(watch.check(loop));  // no change, nothing posted
  ask(*shared, "0f8fad5b-d9cb-469f-a165-70867728950e", "view");
  EXPECT_FALSE(watch.check(loop));
}

// With nothing asked the watch sleeps until the support reader signals; a waiting question is read again
// after a period, as its answer or its expiry comes without a signal.
TEST(ConsentQuestionWatch, SleepsUntilTheReaderSignalsAndRereadsOnlyWhileAQuestionWaits) {
  auto shared = std::make_shared<SharedMaydayState>();
  std::uint64_t now = kNow;
  ConsentQuestionWatch watch(shared, [&now] { return now; });
  RecordingPort loop;
  ASSERT_TRUE(watch.check(loop));

  auto woken = std::async(std::launch::async, [&watch] { watch.waitForChange(); });
  ask(*shared, "0f8fad5b-d9cb-469f-a165-70867728950e", "view");
  shared->readerChanged.notify_all();
  woken.get();
  ASSERT_TRUE(watch.check(loop));

  watch.waitForChange();  // nothing changes and nothing signals: back after a period, as a question waits
  now = kNow + 60'000;    // expired, with no signal at all
  ASSERT_TRUE(watch.check(loop));
  EXPECT_EQ(loop.posted, (std::vector<std::optional<std::string>>{"helper@example.org asks to view this PC",
                                                                  std::nullopt}));
}

}  // namespace
}  // namespace hx
