#include "shell/main_event_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "bridge/reply.h"
#include "shell/queued_event_port.h"

namespace hx {
namespace {

// Records what the loop did to the window, as one list in order.
class FakeWindow final : public platform::WindowControl {
 public:
  // A bare "show" in the list means that no activation token was passed.
  void showWindow(std::string_view activationToken) override {
    calls.push_back(activationToken.empty() ? "show" : "show " + std::string(activationToken));
  }
  bool inForeground() const override { return foreground; }
  void hideWindow() override { calls.push_back("hide"); }
  void minimiseWindow() override { calls.push_back("minimise"); }
  void setWindowTitle(std::string_view title) override { calls.push_back("title " + std::string(title)); }
  void evaluateScript(std::string_view script) override { calls.push_back(std::string(script)); }
  std::vector<std::string> calls;
  bool foreground = false;
};

// The notices shown and withdrawn, as one list in order.
class FakeNotifier final : public platform::DesktopNotifier {
 public:
  void show(const platform::DesktopNotice& notice) override {
    calls.push_back("show " + notice.title + " | " + notice.body);
  }
  void withdraw() override { calls.push_back("withdraw"); }
  std::vector<std::string> calls;
};

// Both kinds of stop give the same prepared answer, and the order in which they were asked for is
// kept in stops.
class FakeSupport final : public QuickSupportControl {
 public:
  SafeStop beginSafeClose() override {
    stops.push_back("close");
    return next;
  }
  SafeStop beginSafeQuit() override {
    stops.push_back("quit");
    return next;
  }
  Revocation readRevocation() override { return revocation; }
  SafeStop next = SafeStop::NotNeeded;
  // The first value says whether access has been revoked, the second whether support is still
  // running. The default is a stop still under way; {false, false} is support that ended without
  // confirming the revocation.
  Revocation revocation{false, true};
  std::vector<std::string> stops;
};

// The service's ticket answer, held back until the test lets it through, as a silent service would.
class HeldTickets {
 public:
  // The returned function runs on a request's thread and blocks there until release(). What it
  // returns runs later on the loop, so it holds copies of the token and device id. An empty token
  // stands for a failed ticket and gives an empty function.
  AskForViewer ask() {
    return [this](const std::string& token, const std::string& deviceId) -> std::function<void()> {
      std::unique_lock guard(lock_);
      ++asked_;
      changed_.notify_all();
      // Waiting gives up the lock, so further requests can be counted meanwhile. released_ is
      // never set back, so a request made after release() passes straight through.
      changed_.wait(guard, [this] { return released_; });
      if (token.empty())
        return {};
      return [this, token, deviceId] {
        std::scoped_lock opened(lock_);
        viewers.emplace_back(token, deviceId);
      };
    };
  }
  void release() {
    std::scoped_lock guard(lock_);
    released_ = true;
    changed_.notify_all();
  }
  int asked() {
    std::scoped_lock guard(lock_);
    return asked_;
  }
  std::vector<std::pair<std::string, std::string>> viewers;  // written on the loop, by what `ask` returned

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int asked_ = 0;
  bool released_ = false;
};

// The handler is declared last because it is built from the members above it and keeps using them:
// members are built in order of declaration and destroyed in reverse. Its callbacks point into
// this object, so a Fixture must not be moved.
struct Fixture {
  FakeWindow window;
  FakeNotifier notifier;
  FakeSupport support;
  std::shared_ptr<StartupFlags> flags = std::make_shared<StartupFlags>();
  std::shared_ptr<AccountSessionHolder> session = std::make_shared<AccountSessionHolder>();
  std::vector<std::string> log;
  std::vector<ConnectSubmenu::Content> submenus;
  HeldTickets tickets;
  // The handler's port gets a copy of the sender and the fixture keeps its own. The channel
  // therefore stays open, and receive() waits for a request's post instead of ending.
  std::pair<Sender<AppEvent>, Receiver<AppEvent>> posted = makeChannel<AppEvent>();
  bool trayShown = true;
  int offers = 0;
  // Moved by hand, so that waits of many seconds are tested without any time passing.
  std::chrono::steady_clock::time_point clock;
  MainEventHandler handler{MainEventServices{
      window, support, flags, session, [this](std::string_view line) { log.emplace_back(line); },
      [this](const ConnectSubmenu::Content& content) { submenus.push_back(content); },
      [this] { return trayShown; }, [this] { ++offers; }, std::make_shared<QueuedEventPort>(posted.first),
      tickets.ask(), [this] { return clock; }, notifier}};

  std::optional<int> send(AppEvent event) { return handler.handle(platform::LoopInput(std::move(event))); }
  // Lets the held ticket answers through and hands what their threads posted to the loop.
  void answerTickets(int count) {
    tickets.release();
    // The count must match the requests still unanswered, failed ones included, since those post
    // as well. A larger count would wait for a post that never comes.
    for (int i = 0; i < count; ++i)
      if (auto event = posted.second.receive())
        send(std::move(*event));
  }
  std::optional<int> close() { return handler.handle(platform::CloseRequested{}); }
  std::optional<int> wake() { return handler.handle(platform::WakeUp{}); }
  std::optional<int> menu(std::string_view id) { return send(app_event::MenuActivated{std::string(id)}); }
};

// Kept as strings so that they can stand beside plain literals in the expected lists.
const std::string kRetired(kCredentialRetiredScript);
const std::string kStopping(kStoppingForQuitScript);
const std::string kFailed(kStopFailedScript);
const std::string kOverdue(kStopOverdueScript);

TEST(MainEventHandler, DeliversRepliesToThePage) {
  Fixture f;
  EXPECT_EQ(f.send(app_event::Reply{R"({"id":1,"ok":true})"}), std::nullopt);
  EXPECT_EQ(f.window.calls, std::vector<std::string>{replyDeliveryScript(R"({"id":1,"ok":true})")});
}

// The page is told to retire its credential before the window goes out of sight. Whether there is
// a tray is asked at each close, so a change between two closes takes effect at once.
TEST(MainEventHandler, ClosingHidesOrMinimisesWithoutATray) {
  Fixture f;
  EXPECT_EQ(f.close(), std::nullopt);
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{kRetired, "hide"}));
  f.trayShown = false;
  f.window.calls.clear();
  f.close();
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{kRetired, "minimise"}));
  EXPECT_FALSE(f.handler.wantsWakeUps());
}

TEST(MainEventHandler, OpenShowsTheWindowAndQuitExitsWithZero) {
  Fixture f;
  EXPECT_EQ(f.menu(kOpenItemId), std::nullopt);
  EXPECT_EQ(f.send(app_event::TrayActivated{}), std::nullopt);
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{"show", "show"}));
  // An id that belongs to no item is ignored and leaves the loop running.
  EXPECT_EQ(f.menu("no-such-item"), std::nullopt);
  EXPECT_EQ(f.menu(kQuitItemId), 0);
}

TEST(MainEventHandler, LogsReadinessOnce) {
  Fixture f;
  f.send(app_event::UiReady{});
  f.send(app_event::UiReady{});
  EXPECT_EQ(f.log, std::vector<std::string>{"main UI ready after first paint"});
}

TEST(MainEventHandler, StartupCheckOffersThePortalUnlessReady) {
  Fixture f;
  f.send(app_event::StartupCheck{});
  EXPECT_EQ(f.offers, 1);
  EXPECT_EQ(f.window.calls, std::vector<std::string>{"title Halvex \u2014 startup recovery"});
  // A second fixture, because the first one's flags already record that the offer was made.
  Fixture ready;
  ready.flags->uiReadySeen = true;
  ready.send(app_event::StartupCheck{});
  EXPECT_EQ(ready.offers, 0);
  EXPECT_TRUE(ready.window.calls.empty());
}

TEST(MainEventHandler, MachinesRebuildTheSubmenuAndItsItemsOpenViewers) {
  Fixture f;
  f.session->state.token = "secret";
  f.send(app_event::Machines{{{"a", "Desk", true}, {"b", "Laptop", false}}});
  ASSERT_EQ(f.submenus.size(), 1u);
  // Copied, because the ids are used again after the list has been replaced.
  const auto items = f.submenus[0].items;
  EXPECT_TRUE(f.submenus[0].enabled);
  f.menu(items[0].id);
  f.answerTickets(1);
  EXPECT_EQ(f.tickets.viewers, (std::vector<std::pair<std::string, std::string>>{{"secret", "a"}}));
  // An item from a list that has since been replaced opens nothing.
  f.send(app_event::Machines{{}});
  // An empty list still sends a submenu, but a disabled one.
  EXPECT_FALSE(f.submenus[1].enabled);
  f.menu(items[1].id);
  // Still the one request from before: the outdated id never reached the service.
  EXPECT_EQ(f.tickets.asked(), 1);
}

TEST(MainEventHandler, TrayConnectWaitsOffTheLoopAndOpensOneViewerPerMachine) {
  Fixture f;
  f.session->state.token = "secret";
  f.send(app_event::Machines{{{"a", "Desk", true}, {"b", "Laptop", true}}});
  const auto items = f.submenus[0].items;
  // The service holds the ticket: the loop goes on handling events, and a second click on the same
  // machine asks nothing more, while another machine gets its own request.
  f.menu(items[0].id);
  // Three clicks lead to two requests, one for "a" and one for "b", because the first request for
  // "a" is still open.
  f.menu(items[0].id);
  f.menu(items[1].id);
  EXPECT_EQ(f.send(app_event::Reply{R"({"id":1,"ok":true})"}), std::nullopt);
  EXPECT_EQ(f.window.calls, std::vector<std::string>{replyDeliveryScript(R"({"id":1,"ok":true})")});
  f.answerTickets(2);
  // Checked only after the answers are in, since the request threads may not have counted
  // themselves any earlier.
  EXPECT_EQ(f.tickets.asked(), 2);
  std::ranges::sort(f.tickets.viewers);  // the two answers come in either order
  EXPECT_EQ(f.tickets.viewers,
            (std::vector<std::pair<std::string, std::string>>{{"secret", "a"}, {"secret", "b"}}));
  // Once answered, the machine can be asked for again; a failed ticket opens nothing.
  f.session->state.token.clear();
  // The token is read from the session at each click, so this request goes out with an empty one.
  // It is counted as the third, and the viewers stay at two.
  f.menu(items[0].id);
  f.answerTickets(1);
  EXPECT_EQ(f.tickets.asked(), 3);
  EXPECT_EQ(f.tickets.viewers.size(), 2u);
}

// A ticket still pending when its session ends (sign-out, or a sign-in as someone else: each change of the
// session advances its generation) opens nothing when it arrives, and neither does one that arrives, or a
// choice made, while a quit waits for Quick Support's revocation.
TEST(MainEventHandler, APendingTicketOpensNothingOnceItsSessionEndedOrAQuitWaits) {
  const auto signOut = [](AppState& state) { state = AppState{}; };
  const auto signInAsAnother = [](AppState& state) { state = AppState{"bob@example.test", "Den", "bobs"}; };
  for (const auto& change :
       {std::function<void(AppState&)>(signOut), std::function<void(AppState&)>(signInAsAnother)}) {
    Fixture f;
    f.session->state.token = "secret";
    f.send(app_event::Machines{{{"a", "Desk", true}}});
    f.menu(f.submenus[0].items[0].id);
    {
      std::scoped_lock sessionLock(f.session->lock);
      change(f.session->state);
      ++f.session->generation;
    }
    f.answerTickets(1);
    EXPECT_TRUE(f.tickets.viewers.empty()) << "the ended session's viewer opened";
    // The machine can be asked for again, under the session now current.
    f.menu(f.submenus[0].items[0].id);
    f.answerTickets(1);
    EXPECT_EQ(f.tickets.viewers.size(), f.session->state.token.empty() ? 0u : 1u);
  }

  Fixture f;
  f.session->state.token = "secret";
  f.support.next = QuickSupportControl::SafeStop::Started;
  f.send(app_event::Machines{{{"a", "Desk", true}, {"b", "Laptop", true}}});
  f.menu(f.submenus[0].items[0].id);
  EXPECT_EQ(f.menu(kQuitItemId), std::nullopt);
  f.menu(f.submenus[0].items[1].id);
  f.answerTickets(1);
  EXPECT_TRUE(f.tickets.viewers.empty()) << "a viewer opened while the program was quitting";
  EXPECT_EQ(f.tickets.asked(), 1) << "a machine chosen while quitting was asked for";
}

TEST(MainEventHandler, QuitIsNotHeldByAPendingTicket) {
  Fixture f;
  f.send(app_event::Machines{{{"a", "Desk", true}}});
  f.menu(f.submenus[0].items[0].id);
  EXPECT_EQ(f.menu(kQuitItemId), 0);
  f.tickets.release();  // the detached request ends on its own; its post finds the loop's queue
  // Also keeps the fixture alive until the request's thread has posted; otherwise the thread could
  // still be waiting inside tickets while that is destroyed.
  EXPECT_TRUE(f.posted.second.receive().has_value());
}

// While the stop is under way the window is shown with a message instead of being hidden, and
// wake-ups stay on. The hide follows on the first wake-up that finds the access revoked, even
// though support is still running.
TEST(MainEventHandler, CloseDuringSupportWaitsForTheRevocation) {
  Fixture f;
  f.support.next = QuickSupportControl::SafeStop::Started;
  f.close();
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{"show", kStopping}));
  EXPECT_TRUE(f.handler.wantsWakeUps());
  f.window.calls.clear();
  EXPECT_EQ(f.wake(), std::nullopt);  // still running, not yet revoked
  EXPECT_TRUE(f.window.calls.empty());
  f.support.revocation = {true, true};
  EXPECT_EQ(f.wake(), std::nullopt);
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{kRetired, "hide"}));
  EXPECT_FALSE(f.handler.wantsWakeUps());
}

// A stop that cannot even begin leaves nothing to wait for, so no wake-ups are wanted. Each
// attempt shows the window and the message anew, hence two pairs.
TEST(MainEventHandler, FailedStopsKeepTheWindowAndTellThePage) {
  Fixture f;
  f.support.next = QuickSupportControl::SafeStop::Failed;
  f.close();
  EXPECT_EQ(f.menu(kQuitItemId), std::nullopt);
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{"show", kFailed, "show", kFailed}));
  EXPECT_FALSE(f.handler.wantsWakeUps());
}

TEST(MainEventHandler, QuitDuringSupportExitsOnlyAfterTheRevocation) {
  Fixture f;
  f.support.next = QuickSupportControl::SafeStop::Started;
  f.close();  // a pending close becomes a pending quit
  EXPECT_EQ(f.menu(kQuitItemId), std::nullopt);
  // The quit asks support for a stop of its own although the close's stop is already under way.
  EXPECT_EQ(f.support.stops, (std::vector<std::string>{"close", "quit"}));
  EXPECT_EQ(f.wake(), std::nullopt);
  f.support.revocation = {true, false};
  EXPECT_EQ(f.wake(), 0);
}

// The desktop's Quit (no tray) takes the tray's quit step: at once without support, after the revocation
// with it.
TEST(MainEventHandler, TheDesktopsQuitWaitsForTheRevocationLikeTheTraysQuit) {
  Fixture f;
  EXPECT_EQ(f.send(app_event::DesktopQuit{}), 0);
  Fixture supported;
  supported.support.next = QuickSupportControl::SafeStop::Started;
  EXPECT_EQ(supported.send(app_event::DesktopQuit{}), std::nullopt);
  EXPECT_EQ(supported.support.stops, std::vector<std::string>{"quit"});
  EXPECT_EQ(supported.window.calls, (std::vector<std::string>{"show", kStopping}));
  EXPECT_EQ(supported.wake(), std::nullopt);
  supported.support.revocation = {true, false};
  EXPECT_EQ(supported.wake(), 0);
}

// A waiting question is announced only while the window is out of sight; the notice goes with its
// question, and a question that comes while the window is in front takes an older notice away.
TEST(MainEventHandler, AWaitingQuestionIsAnnouncedWhileTheWindowIsOutOfSight) {
  Fixture f;
  const std::string body(kConsentNoticeBody);
  f.send(app_event::ConsentQuestionChanged{"helper@example.org asks to view this PC"});
  f.send(app_event::ConsentQuestionChanged{"helper@example.org asks to control this PC"});
  f.send(app_event::ConsentQuestionChanged{std::nullopt});
  f.send(app_event::ConsentQuestionChanged{"helper@example.org asks to view this PC"});
  f.window.foreground = true;
  f.send(app_event::ConsentQuestionChanged{"helper@example.org asks to control this PC"});
  EXPECT_EQ(f.notifier.calls,
            (std::vector<std::string>{"show helper@example.org asks to view this PC | " + body,
                                      "show helper@example.org asks to control this PC | " + body, "withdraw",
                                      "show helper@example.org asks to view this PC | " + body, "withdraw"}));
  // The notices alone carry the question; the window is neither shown nor scripted.
  EXPECT_TRUE(f.window.calls.empty());
}

// Who was on this PC is said outside the window only to a user who cannot see the page's own summary.
TEST(MainEventHandler, TheSummaryOfAnEndedAttemptIsAnnouncedWhileTheWindowIsOutOfSight) {
  Fixture f;
  const std::string summary = "helper@example.org viewed and controlled this PC for 12 min.";
  f.send(app_event::SupportSessionEnded{summary});
  f.window.foreground = true;
  f.send(app_event::SupportSessionEnded{"helper@example.org was denied access to this PC."});
  EXPECT_EQ(f.notifier.calls,
            (std::vector<std::string>{"show " + std::string(kSupportEndedNoticeTitle) + " | " + summary}));
  EXPECT_TRUE(f.window.calls.empty());
}

TEST(MainEventHandler, TheChosenNoticeBringsTheWindowForwardWithItsToken) {
  Fixture f;
  f.send(app_event::NoticeOpened{"token-from-the-shell"});
  f.send(app_event::NoticeOpened{""});
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{"show token-from-the-shell", "show"}));
}

// Support that ends unconfirmed before any offer was made counts as a failed stop: the quit is
// dropped and the loop goes on.
TEST(MainEventHandler, SupportEndingUnconfirmedCancelsTheQuit) {
  Fixture f;
  f.support.next = QuickSupportControl::SafeStop::Started;
  f.menu(kQuitItemId);
  f.window.calls.clear();
  f.support.revocation = {false, false};
  EXPECT_EQ(f.wake(), std::nullopt);
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{"show", kFailed}));
  EXPECT_FALSE(f.handler.wantsWakeUps());
}

TEST(MainEventHandler, AStopUnconfirmedAfterTheBoundOffersToEndSupportWhoseEndThenFinishesTheQuit) {
  using namespace std::chrono_literals;
  Fixture f;
  f.support.next = QuickSupportControl::SafeStop::Started;
  f.close();
  // The stop begins at 0 s and the quit comes at 15 s. The wake-up at 19.9 s does nothing and the
  // one at 20 s makes the offer, so the bound is 20 s from the close. Counted from the quit it
  // would have been 35 s.
  f.clock += 15s;
  f.menu(kQuitItemId);  // the quit keeps waiting from the close's stop, not from its own
  f.window.calls.clear();
  f.clock += 4900ms;
  EXPECT_EQ(f.wake(), std::nullopt);
  EXPECT_TRUE(f.window.calls.empty());
  f.clock += 100ms;
  EXPECT_EQ(f.wake(), std::nullopt);
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{"show", kOverdue}));
  f.clock += 30s;
  EXPECT_EQ(f.wake(), std::nullopt);
  EXPECT_EQ(f.window.calls.size(), 2u) << "the offer is made once";
  f.support.revocation = {false, false};  // the user ended the support process
  // The same {false, false} that cancels a quit before the offer completes it afterwards, because
  // the user was told and chose to end support.
  EXPECT_EQ(f.wake(), 0);
}

TEST(MainEventHandler, AnEndedSupportAfterTheOfferFinishesTheClose) {
  using namespace std::chrono_literals;
  Fixture f;
  f.support.next = QuickSupportControl::SafeStop::Started;
  f.close();
  // Reaching the bound exactly is enough to bring up the offer.
  f.clock += kRevocationWait;
  f.wake();
  f.window.calls.clear();
  f.support.revocation = {false, false};
  EXPECT_EQ(f.wake(), std::nullopt);
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{kRetired, "hide"}));
  EXPECT_FALSE(f.handler.wantsWakeUps());
  // A later close that has to wait again starts a fresh wait, with no offer made yet.
  f.support.revocation = {false, true};
  // The fake still answers Started, so this close has to wait like the first one.
  f.close();
  f.window.calls.clear();
  f.support.revocation = {false, false};
  f.wake();
  // Had the earlier offer still counted, this end would have hidden the window instead of
  // reporting a failure.
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{"show", kFailed}));
}

// The stop could not be written, as the support process stopped reading: the offer to end it comes at
// once, and ending it finishes the close or the quit.
TEST(MainEventHandler, AStopThatCouldNotBeWrittenInTimeOffersToEndSupportAtOnce) {
  for (const bool quitting : {false, true}) {
    SCOPED_TRACE(quitting ? "quit" : "close");
    Fixture f;
    f.support.next = QuickSupportControl::SafeStop::Overdue;
    if (quitting)
      EXPECT_EQ(f.menu(kQuitItemId), std::nullopt);
    else
      f.close();
    EXPECT_EQ(f.window.calls, (std::vector<std::string>{"show", kOverdue}));
    EXPECT_TRUE(f.handler.wantsWakeUps());
    f.window.calls.clear();
    EXPECT_EQ(f.wake(), std::nullopt);
    EXPECT_TRUE(f.window.calls.empty()) << "the offer is made once";
    f.support.revocation = {false, true, true};  // ended by the offer's button
    EXPECT_EQ(f.wake(), quitting ? std::optional<int>(0) : std::nullopt);
    if (!quitting) {
      EXPECT_EQ(f.window.calls, (std::vector<std::string>{kRetired, "hide"}));
    }
  }
}

// Something the support process started holds its output, so its reader, and the state's running flag,
// never see its end: the reaped process counts as ended all the same.
TEST(MainEventHandler, AReapedSupportProcessCountsAsEndedWhileItsOutputStaysOpen) {
  using namespace std::chrono_literals;
  Fixture f;
  f.support.next = QuickSupportControl::SafeStop::Started;
  f.menu(kQuitItemId);
  f.clock += kRevocationWait;
  f.wake();
  f.window.calls.clear();
  f.support.revocation = {false, true, true};  // the user ended it through the offer
  EXPECT_EQ(f.wake(), 0);

  // Ended by itself before the bound: a revocation line may still be on its way, so the wait goes on; past
  // the bound none can come, and the window says the stop failed instead of offering to end a process
  // that is gone.
  Fixture early;
  early.support.next = QuickSupportControl::SafeStop::Started;
  early.close();
  early.window.calls.clear();
  early.support.revocation = {false, true, true};
  EXPECT_EQ(early.wake(), std::nullopt);
  EXPECT_TRUE(early.window.calls.empty());
  early.clock += kRevocationWait;
  EXPECT_EQ(early.wake(), std::nullopt);
  EXPECT_EQ(early.window.calls, (std::vector<std::string>{"show", kFailed}));
  EXPECT_FALSE(early.handler.wantsWakeUps());
}

}  // namespace
}  // namespace hx
