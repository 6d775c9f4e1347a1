/*
 * Feeds page messages to the two message handlers and checks where each one lands: the readiness
 * flag and an event, the general queue, the local control queue, or nowhere but the log. The
 * handler under test owns the sending ends of the channels and the test keeps the receiving ends.
 * The order is fixed: call the handler with a message and its sender's address, destroy the
 * handler, then drain, because a drain ends only when no sender is left.
 */
#include "shell/ipc_ingress.h"

#include <gtest/gtest.h>

#include "shell/queued_event_port.h"

namespace hx {
namespace {

struct Ingress {
  Ingress() {
    auto [eventSender, eventReceiver] = makeChannel<AppEvent>();
    auto [generalSender, generalReceiver] = makeChannel<std::string>();
    auto [localSender, localReceiver] = makeChannel<std::string>();
    // The log callback keeps a pointer to this object, so an Ingress has to stay where it was
    // built and must not be copied or moved.
    main.emplace(MainIpcIngress{std::make_shared<QueuedEventPort>(std::move(eventSender)),
                                {std::move(generalSender), std::move(localSender)},
                                flags,
                                [this](std::string_view line) { log.emplace_back(line); }});
    events.emplace(std::move(eventReceiver));
    general.emplace(std::move(generalReceiver));
    localControl.emplace(std::move(localReceiver));
  }
  // Drops the senders so that the receivers can be drained without waiting.
  void finish() { main.reset(); }

  template <class T>
  static std::vector<T> drain(Receiver<T>& receiver) {
    std::vector<T> items;
    // An empty result means the queue is used up and its senders are gone, which is what ends the
    // loop.
    while (auto item = receiver.receive())
      items.push_back(std::move(*item));
    return items;
  }

  std::shared_ptr<StartupFlags> flags = std::make_shared<StartupFlags>();
  std::vector<std::string> log;
  // Held in an optional so that finish() can destroy the handler, and its senders with it, while
  // the receivers live on.
  std::optional<MainIpcIngress> main;
  std::optional<Receiver<AppEvent>> events;
  std::optional<Receiver<std::string>> general;
  std::optional<Receiver<std::string>> localControl;
};

TEST(MainIpcIngress, RejectsAndLogsMessagesFromOtherDocuments) {
  Ingress ingress;
  // The message is valid each time, so only the sender can cause the refusal: a fragment, an
  // explicit port, a foreign host, and an address that is no page of the application.
  for (const char* sender : {"halvex://localhost/index.html#x", "http://halvex.localhost:8080/index.html",
                             "https://example.com/", "about:blank"})
    (*ingress.main)(R"({"cmd":"uiReady"})", sender);
  ingress.finish();
  EXPECT_EQ(ingress.log, std::vector<std::string>(4, "rejected IPC from a non-local document"));
  EXPECT_FALSE(ingress.flags->uiReadySeen);
  EXPECT_TRUE(Ingress::drain(*ingress.events).empty());
  EXPECT_TRUE(Ingress::drain(*ingress.general).empty());
}

TEST(MainIpcIngress, TurnsTheReadinessMessageIntoTheFlagAndAnEvent) {
  Ingress ingress;
  (*ingress.main)(R"({"cmd":"uiReady"})", "halvex://localhost/index.html");
  ingress.finish();
  EXPECT_TRUE(ingress.flags->uiReadySeen);
  const auto events = Ingress::drain(*ingress.events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<app_event::UiReady>(events[0]));
  EXPECT_TRUE(Ingress::drain(*ingress.general).empty());
  EXPECT_TRUE(ingress.log.empty());
}

// The extra id makes the first message an ordinary request, so the flag stays false and the text
// goes to the general queue. stopMayday goes to local control although its cmd comes second, and
// text that does not parse is still passed on as it came.
TEST(MainIpcIngress, RoutesEverythingElseUnchanged) {
  Ingress ingress;
  (*ingress.main)(R"({"cmd":"uiReady","id":1})", "http://halvex.localhost/index.html");
  (*ingress.main)(R"({"id":2,"cmd":"stopMayday"})", "halvex://localhost/index.html");
  (*ingress.main)("not json", "halvex://localhost/index.html");
  ingress.finish();
  EXPECT_FALSE(ingress.flags->uiReadySeen);
  EXPECT_EQ(Ingress::drain(*ingress.general),
            (std::vector<std::string>{R"({"cmd":"uiReady","id":1})", "not json"}));
  EXPECT_EQ(Ingress::drain(*ingress.localControl),
            std::vector<std::string>{R"({"id":2,"cmd":"stopMayday"})"});
  EXPECT_TRUE(Ingress::drain(*ingress.events).empty());
}

TEST(SmokeIpcIngress, PostsOnlyTheReadinessMessageFromTheDocument) {
  auto [sender, receiver] = makeChannel<AppEvent>();
  {
    // The inner scope destroys the handler and the sender it was given, so the drain below can
    // end.
    const SmokeIpcIngress smoke{std::make_shared<QueuedEventPort>(std::move(sender))};
    smoke(R"({"cmd":"uiReady"})", "https://example.com/index.html");
    smoke(R"({"id":1,"cmd":"status"})", "halvex://localhost/index.html");
    smoke(R"({"cmd":"uiReady"})", "halvex://localhost/index.html");
  }
  const auto events = Ingress::drain(receiver);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<app_event::UiReady>(events[0]));
}

}  // namespace
}  // namespace hx
