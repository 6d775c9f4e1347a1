// The GLib event loop with a real GTK display (run through tests/support/with-display).
#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <thread>

namespace hx {
namespace {

using platform::LoopInput;

// Ends a loop that would otherwise wait for ever, with a status the test recognises.
constexpr int kGaveUp = 99;
// The detached thread may outlive the calling test, so it holds its own copy of the proxy. Its
// StartupCheck is what the tests' handlers turn into kGaveUp, so a hang becomes a failed status
// check.
void giveUpAfter(const EventLoopProxy& proxy, std::chrono::seconds limit) {
  std::thread([proxy, limit] {
    std::this_thread::sleep_for(limit);
    proxy->post(app_event::StartupCheck{});
  }).detach();
}

std::unique_ptr<platform::EventLoop> makeLoop() {
  auto loop = platform::createEventLoop();
  if (!loop)
    throw std::runtime_error(loop.error());
  return std::move(*loop);
}

TEST(GlibEventLoop, DeliversEventsFromManyThreadsInPostingOrder) {
  auto loop = makeLoop();
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([proxy = loop->proxy(), t] {
      for (int i = 0; i < kEach; ++i)
        proxy->post(app_event::MenuActivated{std::to_string(t) + ":" + std::to_string(i)});
    });
  // next[t] is the number expected next from thread t. Threads may interleave freely, but each
  // one's own events must count up: "2:0", "0:0", "2:1" is in order, while "2:2" straight after
  // "2:0" clears ordered for good.
  std::vector<int> next(kThreads, 0);
  int received = 0;
  bool ordered = true;
  giveUpAfter(loop->proxy(), std::chrono::seconds(20));
  const int status = loop->run(
      [&](LoopInput input) -> std::optional<int> {
        const auto* event = std::get_if<AppEvent>(&input);
        if (event == nullptr)
          return std::nullopt;
        if (std::holds_alternative<app_event::StartupCheck>(*event))
          return kGaveUp;
        const std::string& id = std::get<app_event::MenuActivated>(*event).itemId;
        const int thread = std::stoi(id.substr(0, id.find(':')));
        ordered = ordered && std::stoi(id.substr(id.find(':') + 1)) == next[thread];
        ++next[thread];
        // An empty optional keeps the loop running; the 800th menu event (4 threads times 200)
        // ends it with status 0.
        return ++received == kThreads * kEach ? std::optional<int>(0) : std::nullopt;
      },
      [] { return false; });
  // Needed on the give-up path too: destroying a thread that is still joinable terminates the
  // process.
  for (auto& poster : posters)
    poster.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ordered);
  // Once the loop has ended, posting fails.
  EXPECT_FALSE(loop->proxy()->post(app_event::UiReady{}));
}

TEST(GlibEventLoop, WakesWithoutEventsOnlyWhileAskedTo) {
  auto loop = makeLoop();
  int wakeUps = 0;
  bool waiting = false;
  giveUpAfter(loop->proxy(), std::chrono::seconds(10));
  // This one event sets waiting, after which the second callback returns true and the loop hands
  // over WakeUp inputs with nothing posted. The fifth ends the run.
  loop->proxy()->post(app_event::TrayActivated{});
  const int status = loop->run(
      [&](LoopInput input) -> std::optional<int> {
        if (std::holds_alternative<platform::WakeUp>(input))
          return ++wakeUps == 5 ? std::optional<int>(0) : std::nullopt;
        const auto& event = std::get<AppEvent>(input);
        if (std::holds_alternative<app_event::StartupCheck>(event))
          return kGaveUp;
        waiting = true;  // from the first event on, as a pending quit would
        return std::nullopt;
      },
      [&] { return waiting; });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(wakeUps, 5);
}

TEST(GlibEventLoop, HeldEventsWaitAndCloseRequestsAndCallsFromOtherThreadsArrive) {
  auto loop = makeLoop();
  std::vector<std::string> seen;
  std::thread::id callThread;
  // The hold comes before the post, so UiReady is posted first yet must be seen last.
  loop->holdAppEvents(true);
  loop->proxy()->post(app_event::UiReady{});
  std::thread other([&] {
    // Runs on the loop's thread once the loop runs, even when asked before; the held event waits meanwhile.
    loop->runOnLoopThread([&] {
      callThread = std::this_thread::get_id();
      seen.push_back("call");
      // The close request is made before the hold is lifted, which gives the expected order
      // "call", "close", "ready".
      loop->deliverCloseRequest();
      loop->holdAppEvents(false);
    });
  });
  giveUpAfter(loop->proxy(), std::chrono::seconds(10));
  // The call is asked for well before the loop runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int status = loop->run(
      [&](LoopInput input) -> std::optional<int> {
        if (std::holds_alternative<platform::CloseRequested>(input)) {
          seen.push_back("close");
          return std::nullopt;
        }
        const auto* event = std::get_if<AppEvent>(&input);
        if (event != nullptr && std::holds_alternative<app_event::UiReady>(*event)) {
          seen.push_back("ready");
          return 0;
        }
        // Any other input, the StartupCheck included, ends the run as a failure.
        return kGaveUp;
      },
      [] { return false; });
  other.join();
  EXPECT_EQ(status, 0);
  // run() was called on this thread, so the function handed over by the other thread must have run
  // here.
  EXPECT_EQ(callThread, std::this_thread::get_id());
  EXPECT_EQ(seen, (std::vector<std::string>{"call", "close", "ready"}));
}

}  // namespace
}  // namespace hx
