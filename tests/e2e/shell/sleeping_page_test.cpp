// The program's own side while its window is hidden and its page asleep (pages/asleep.html: it starts
// Quick Support once, from the close, and then never asks again and sets no timer): with a tray host on
// the bus the close hides the window and leaves the program in the tray, the support reader takes a
// helper's question from the stand-in agent, the consent watch hears of it without a poll and the desktop
// is asked to announce it (a Notify call on the session bus, seen by dbus-monitor: nothing owns the
// notification service under Xvfb), and the tray's Quit revokes the invitation and ends the program; and
// an update that the agent hears of while the window is hidden and the page idle is fetched, checked and
// started. Runs inside tests/support/with-display.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "dev_service.h"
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

  // The window's close button, with a tray to go back to: the window hides and the program stays.
  void closeToTheTray(platform::ChildProcess& child,
                      const testing_support::FakeStatusNotifierWatcher& trayHost) {
    ASSERT_TRUE(waitForLogLine("main UI ready after first paint", 60s)) << readFile(logPath());
    ASSERT_TRUE(eventually([] { return viewableWindowTitled("Halvex").has_value(); }, 20s));
    ASSERT_TRUE(eventually([&] { return !trayHost.registeredItems().empty(); }, 20s)) << "no tray icon";
    ::kill(child.processId(), SIGUSR2);
    ASSERT_TRUE(eventually([] { return !viewableWindowTitled("Halvex").has_value(); }, 20s))
        << "closing did not hide the window";
    EXPECT_FALSE(child.hasEnded()) << "closing ended the program instead of leaving it in the tray";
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
  closeToTheTray(child, trayHost);
  if (HasFatalFailure())
    return;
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

TEST_F(SleepingPage, AnUpdateHeardOfWithTheWindowHiddenEndsInTheInstaller) {
  testing_support::FakeStatusNotifierWatcher trayHost;
  ASSERT_TRUE(trayHost.owned());
  const fs::path downloads = dataHome_ / "downloads";
  fs::create_directories(downloads);
  fs::copy_file(testing_support::DevService::demoInstallerFile(), downloads / "Halvex-Setup-0.15.0.run");
  testing_support::DevServiceOptions options;
  options.updateKeyFile = testing_support::DevService::devUpdateKeyFile();
  options.downloadsDir = downloads.string();
  testing_support::DevService service(options);
  // A PC enrolled as one of the seed's machines: its agent starts with the program and reports, and a
  // report's answer asks for the update once the test says so.
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::create_directories(config / "Halvex");
  testing_support::writeWholeFile(config / "Halvex" / "agent.json",
                                  R"({"device_id":"alice-attic","name":"Attic"})");
  const fs::path scenario = dataHome_ / "run-scenario.json";
  testing_support::writeWholeFile(scenario, R"({"run":{"report":true}})");
  const fs::path installerLog = dataHome_ / "installer.log";
  auto child = start({.program = HX_HALVEX_TESTBUILD_BIN,
                      .testPage = page("idle.html"),
                      .environment = {{"HX_DEV_AGENT_SCENARIO", scenario.string()},
                                      {"HX_DEV_AGENT_REPORT_MS", "200"},
                                      {"HX_DEV_AGENT_EXIT_WITH_PARENT", "1"},
                                      {"HX_DEMO_INSTALLER_LOG", installerLog.string()}}});
  closeToTheTray(child, trayHost);
  if (HasFatalFailure())
    return;

  service.updateNow();
  EXPECT_EQ(waitFor(child, 120s), 0) << "the program did not make way for its installer";
  // The installer runs on after the program; on a busy machine its own start may take a while.
  ASSERT_TRUE(eventually([&] { return fs::exists(installerLog); }, 30s)) << "the installer never ran";
  EXPECT_EQ(readFile(installerLog), "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART\n");
  EXPECT_EQ(service.requests("/downloads/Halvex-Setup-0.15.0.run").size(), 1u);
}

}  // namespace
}  // namespace hx
