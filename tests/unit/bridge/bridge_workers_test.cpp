/*
 * Tests the bridge from one request text to its reply, then the two workers that serve requests on
 * threads of their own. A worker takes texts from its channel, has the handler answer them and
 * posts the replies to the event loop, for which LoopRecorder stands in with a second channel that
 * the test reads. A worker ends when its last sender is gone or when the loop takes no more posts,
 * so a test has to bring about one of these before it joins the thread.
 */
#include "bridge/bridge_workers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "bridge/reply.h"
#include "bridge/route_request.h"
#include "shell/queued_event_port.h"

namespace hx {
namespace {

using nlohmann::json;

// Answers every request with its command name, the way a real handler adds its members.
json echoCommand(const Req& request) {
  json reply = okReply();
  reply["cmd"] = std::string(commandName(request));
  return reply;
}

// An id that is missing, negative or a string is answered as 0, and the request is still served.
// The replies are compared as text, which works because nlohmann::json keeps an object's members
// sorted by name: cmd, id, ok.
TEST(ServeRequest, AddsTheIdAndSortsMembers) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":7,"cmd":"status"})", R"({"cmd":"status","id":7,"ok":true})"},
      {R"({"cmd":"status"})", R"({"cmd":"status","id":0,"ok":true})"},
      {R"({"id":-3,"cmd":"status"})", R"({"cmd":"status","id":0,"ok":true})"},
      {R"({"id":"7","cmd":"status"})", R"({"cmd":"status","id":0,"ok":true})"},
      {R"({"cmd":"stopMayday","id":12})", R"({"cmd":"stopMayday","id":12,"ok":true})"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(serveRequest(text, echoCommand), expected) << text;
}

// The id is carried into the error reply whenever it can be read, even if the command is unknown
// or a member is wrong. Text that isn't JSON has none to read and gets 0.
TEST(ServeRequest, AnswersMalformedRequestsWithBadRequestAndTheId) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {R"({"id":5,"cmd":"nothing"})", 5},
      {R"({"id":5,"cmd":"removeHost"})", 5},
      {R"({"id":6,"cmd":"setAutostart","on":"yes"})", 6},
      {R"({"id":8,"cmd":"respondMayday","requestId":"r","approvalNonce":"n","stage":"s","allow":true,"generation":0.5})",
       8},
      {R"({"id":3,"cmd":"uiReady"})", 3},
      {"not json", 0},
  };
  for (const auto& [text, id] : cases) {
    const json reply = json::parse(serveRequest(text, echoCommand));
    // Exactly error, id and ok: a "cmd" member would mean that the handler had run.
    EXPECT_EQ(reply.size(), 3u) << reply;
    EXPECT_EQ(reply.at("id"), id) << text;
    EXPECT_EQ(reply.at("ok"), false) << text;
    EXPECT_TRUE(reply.at("error").get<std::string>().starts_with("bad request: ")) << reply;
  }
}

TEST(ServeRequest, ReplacesAHandlersIdAndLeavesNonObjectsWithout) {
  const auto withId = [](const Req&) { return json{{"id", "service's"}, {"ok", true}}; };
  EXPECT_EQ(serveRequest(R"({"id":4,"cmd":"hosts"})", withId), R"({"id":4,"ok":true})");
  // An array has no members to put an id in, so it goes out as the handler returned it.
  const auto array = [](const Req&) { return json::array({1, 2}); };
  EXPECT_EQ(serveRequest(R"({"id":4,"cmd":"fleet","op":"stats","body":{}})", array), "[1,2]");
}

// Reads what the workers posted to the event loop.
// A one-way gate between threads. std::latch is not used: libstdc++ 12 builds it on its atomic wait, which
// on Windows, where it has no futex, can sleep through the wake-up.
class Gate {
 public:
  void open() {
    {
      // The flag is set under the lock, so a waiter can't test it, find it false and then miss the
      // notification before it sleeps.
      std::lock_guard guard(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock guard(lock_);
    // The condition is tested before sleeping, so a wait that comes after open() returns at once.
    // The gate never closes again, which lets the slow handler pass freely on its second request.
    opened_.wait(guard, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

struct LoopRecorder {
  Receiver<AppEvent> events;
  EventLoopProxy loop;

  static LoopRecorder make() {
    // The workers post through the port, which holds the sending end; the test keeps the receiving
    // end.
    auto [sender, receiver] = makeChannel<AppEvent>();
    return {std::move(receiver), std::make_shared<QueuedEventPort>(std::move(sender))};
  }
  std::string nextReply() {
    // Blocks until a worker has posted something. An event of another kind makes std::get throw,
    // which fails the test.
    auto event = events.receive();
    if (!event)
      return "<loop closed>";
    return std::get<app_event::Reply>(*event).text;
  }
};

TEST(BridgeWorkers, StopIsAnsweredWhileTheGeneralWorkerIsHeldBySlowRequest) {
  LoopRecorder recorder = LoopRecorder::make();
  Gate generalEntered;
  Gate releaseGeneral;
  // Captures the gates by reference, so both threads must be joined before the gates go out of
  // scope.
  const RequestHandler slow = [&](const Req& request) {
    generalEntered.open();
    releaseGeneral.wait();
    return echoCommand(request);
  };

  auto [general, generalQueue] = makeChannel<std::string>();
  auto [local, localQueue] = makeChannel<std::string>();
  std::thread generalThread(generalWorker, std::move(generalQueue), recorder.loop, slow);
  std::thread localThread(localControlWorker, std::move(localQueue), recorder.loop,
                          RequestHandler(echoCommand));
  {
    // The senders live in this inner block alone. If they lasted until the joins, the workers
    // would wait for more requests and the joins would never return.
    const RequestQueueSenders senders{std::move(general), std::move(local)};
    routeRequest(senders, R"({"id":1,"cmd":"hosts"})");
    // Makes sure the general worker is already inside request 1. Without this wait the stop could
    // be answered first merely because the general worker had not started.
    generalEntered.wait();
    routeRequest(senders, R"({"id":2,"cmd":"status"})");
    routeRequest(senders, R"({"id":3,"cmd":"stopMayday"})");
    // Request 3 was sent last and is answered first, because it goes through the other queue.
    // Request 2 waits behind request 1 and follows it once the gate opens. These checks are EXPECT
    // and not ASSERT, because returning early would destroy threads that are still joinable and
    // end the program.
    EXPECT_EQ(recorder.nextReply(), R"({"cmd":"stopMayday","id":3,"ok":true})");
    releaseGeneral.open();
    EXPECT_EQ(recorder.nextReply(), R"({"cmd":"hosts","id":1,"ok":true})");
    EXPECT_EQ(recorder.nextReply(), R"({"cmd":"status","id":2,"ok":true})");
  }
  // With every sender gone both workers end by themselves.
  generalThread.join();
  localThread.join();
}

TEST(BridgeWorkers, LocalControlAnswersOnlyStopRespondAndEndNow) {
  LoopRecorder recorder = LoopRecorder::make();
  // The queue is fed directly and not through routeRequest, so that a command belonging to the
  // other queue can reach this worker. It must be answered with an error under its own id, and the
  // requests after it must still be served.
  auto [sender, queue] = makeChannel<std::string>();
  std::thread worker(localControlWorker, std::move(queue), recorder.loop, RequestHandler(echoCommand));
  sender.send(R"({"id":9,"cmd":"status"})");
  sender.send(
      R"({"id":10,"cmd":"respondMayday","requestId":"r","approvalNonce":"n","stage":"view","allow":true,"generation":2})");
  sender.send(R"({"id":11,"cmd":"endMaydayNow"})");
  { auto gone = std::move(sender); }
  EXPECT_EQ(recorder.nextReply(),
            R"({"error":"request was routed to the wrong local-control queue","id":9,"ok":false})");
  EXPECT_EQ(recorder.nextReply(), R"({"cmd":"respondMayday","id":10,"ok":true})");
  EXPECT_EQ(recorder.nextReply(), R"({"cmd":"endMaydayNow","id":11,"ok":true})");
  worker.join();
}

// An event loop that has already gone: it refuses each post and counts the attempts. The count is
// atomic because the worker's thread raises it.
class ClosedLoop final : public EventLoopPort {
 public:
  bool post(AppEvent) override {
    ++posts;
    return false;
  }
  std::atomic<int> posts{0};
};

TEST(BridgeWorkers, EndsOnceTheEventLoopIsGoneEvenWithSendersLeft) {
  auto loop = std::make_shared<ClosedLoop>();
  auto [sender, queue] = makeChannel<std::string>();
  sender.send(R"({"id":1,"cmd":"status"})");
  sender.send(R"({"id":2,"cmd":"status"})");
  std::thread worker(generalWorker, std::move(queue), loop, RequestHandler(echoCommand));
  worker.join();  // returns although `sender` is still alive
  // Two requests were queued, but the first refused post ends the worker, so the second never
  // leads to a post.
  EXPECT_EQ(loop->posts, 1);
  // The receiver was moved into the worker's thread and went with it, so sending now reports
  // failure.
  EXPECT_FALSE(sender.send(R"({"id":3,"cmd":"status"})")) << "the ended worker's queue takes nothing more";
}

}  // namespace
}  // namespace hx
