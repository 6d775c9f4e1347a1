// The program's own side while its window is hidden and its page asleep (pages/asleep.html: it starts
// Quick Support once, from the close, and then never asks again and sets no timer): with a tray host on
// the bus the close hides the window and leaves the program in the tray, the support reader takes a
// helper's question from the stand-in agent, the consent watch hears of it without a poll and the desktop
// is asked to announce it (a Notify call on the session bus, seen by dbus-monitor: nothing owns the
// notification service under Xvfb), and the tray's Quit revokes the invitation and ends the program.
// Runs inside tests/support/with-display.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "fake_status_notifier_watcher.h"
#include "shell_app_fixture.h"

namespace hx {
namespace {

using namespace std::chrono_literals;
using namespace shell_test;

constexpr const char* kQuestion = "helper@example.org asks to view this PC";

class SleepingPage : public ShellApp {
 protected:
  void SetUp() override {
    ShellApp::SetUp();
    gate_ = dataHome_ / "ask";
    controlLog_ = dataHome_ / "control.log";
    busLog_ = dataHome_ / "notifications.log";
    const std::string approval =
        R"(HX_MAYDAY_APPROVAL {"requestId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
        R"("approvalNonce":"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ","stage":"view",)"
        R"("helper":{"email":"helper@example.org","verified":true},"scopes":["view"],)"
        R"("expiresAt":${NOW+300000}})";
    const std::string invite =
        R"(HX_MAYDAY_INVITE {"code":"123456","joinUrl":"${ORIGIN}/connect/qr#v=1&t=)"
        R"(q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3A","expiresAt":${NOW+600000},"scopes":["view"]})";
    std::ofstream(dataHome_ / "scenario.json")
        << nlohmann::json{{"mayday",
                           {{"steps",
                             {{{"emit", invite}}, {{"waitForFile", gate_.string()}}, {{"emit", approval}}}}}}}
               .dump();
  }

  void TearDown() override {
    if (monitor_)
      monitor_->kill();
  }

  // Every Notify and CloseNotification call on the session bus, with its arguments, into busLog_.
  void watchNotifications() {
    monitor_ = start({.program = "/bin/sh",
                      .arguments = {"-c",
                                    "exec dbus-monitor --session "
                                    "\"interface='org.freedesktop.Notifications'\" >'" +
                                        busLog_.string() + "'"}});
    ASSERT_TRUE(eventually([&] { return readFile(busLog_).find("NameAcquired") != std::string::npos; }, 20s))
        << "dbus-monitor did not start";
  }

  fs::path gate_;
  fs::path controlLog_;
  fs::path busLog_;
  std::optional<platform::ChildProcess> monitor_;
};

TEST_F(SleepingPage, TheQuestionIsAnnouncedAndQuitRevokesWithTheWindowHidden) {
  // Without a tray to go back to, the close would only minimise the window.
  testing_support::FakeStatusNotifierWatcher trayHost;
  ASSERT_TRUE(trayHost.owned());
  watchNotifications();
  auto child = start({.program = HX_HALVEX_TESTBUILD_BIN,
                      .testPage = page("asleep.html"),
                      .environment = {{"HX_DEV_AGENT_SCENARIO", (dataHome_ / "scenario.json").string()},
                                      {"HX_DEV_AGENT_EXIT_WITH_PARENT", "1"},
                                      {"HX_DEV_AGENT_CONTROL_LOG", controlLog_.string()}}});
  ASSERT_TRUE(waitForLogLine("main UI ready after first paint", 60s)) << readFile(logPath());
  ASSERT_TRUE(eventually([] { return viewableWindowTitled("Halvex").has_value(); }, 20s));

  ASSERT_TRUE(eventually([&] { return !trayHost.registeredItems().empty(); }, 20s)) << "no tray icon";

  ::kill(child.processId(), SIGUSR2);  // the window's close button
  ASSERT_TRUE(eventually([] { return !viewableWindowTitled("Halvex").has_value(); }, 20s))
      << "closing did not hide the window";
  EXPECT_FALSE(child.hasEnded()) << "closing ended the program instead of leaving it in the tray";
  // The hidden page's one request has started the support process, whose invitation comes first.
  ASSERT_TRUE(eventually([&] { return !descendantsNamed(child.processId(), "hx-agent").empty(); }, 30s))
      << "Quick Support did not start from the hidden page";
  EXPECT_EQ(readFile(busLog_).find(kQuestion), std::string::npos);

  // The support process waits for this file before its helper asks.
  std::ofstream{gate_};
  EXPECT_TRUE(eventually([&] { return readFile(busLog_).find(kQuestion) != std::string::npos; }, 30s))
      << "no Notify call with the question; the bus showed:\n"
      << readFile(busLog_);

  EXPECT_EQ(quitFromTray(child), 0);
  EXPECT_NE(readFile(controlLog_).find("HX_MAYDAY_REVOKE\n"), std::string::npos)
      << "the tray's Quit did not revoke the invitation first; control lines:\n"
      << readFile(controlLog_);
}

}  // namespace
}  // namespace hx
