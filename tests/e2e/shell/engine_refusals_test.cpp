// What the web engine refuses the page, in WebKitGTK under Xvfb: every way of leaving the page, opening a
// window, getting a permission or loading something from outside, each tried by a probe page in the test
// build's smoke mode; and, in the product itself, the web process's sandbox, the absent inspector and no
// remote inspection whatever the environment asks. Runs inside tests/support/with-display.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "counting_server.h"
#include "run_program.h"
#include "shell_app_fixture.h"

namespace hx {
namespace {

using namespace std::chrono_literals;
using namespace shell_test;
using Clock = std::chrono::steady_clock;

constexpr const char* kSmokeWindowTitle = "Halvex WebView2 smoke";

struct Attempt {
  const char* name;  // the attempt's key in refusal-probe.html
  // Made from a real click: the engine grants some things (a new window, pointer lock) only to a gesture.
  bool needsClick = false;
};

class EngineRefusal : public ShellApp, public ::testing::WithParamInterface<Attempt> {
 protected:
  // Clicks the middle of the smoke window every half second until the program ends; its exit status.
  int clickUntilEnded(platform::ChildProcess& child, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!child.hasEnded() && Clock::now() < deadline) {
      if (const auto window = viewableWindowTitled(kSmokeWindowTitle))
        testing_support::runProgram("/usr/bin/xdotool",
                                    {"mousemove", "--window", *window, "320", "240", "click", "1"}, "");
      std::this_thread::sleep_for(500ms);
    }
    return waitFor(child, 1s);
  }
};

TEST_P(EngineRefusal, IsRefusedAndNothingLeavesThePage) {
  testing_support::CountingServer server;
  auto child = start({.program = HX_HALVEX_TESTBUILD_BIN,
                      .arguments = {"--ui-smoke"},
                      .testPage = page("refusal-probe.html", {{"@PORT@", std::to_string(server.port())},
                                                              {"@ATTEMPT@", GetParam().name}})});
  // The probe reports ready only after the refusal, from the document it started in; the smoke mode exits 0
  // on that report, and 1 when ten seconds pass without it.
  EXPECT_EQ(GetParam().needsClick ? clickUntilEnded(child, 30s) : waitFor(child, 30s), 0);
  EXPECT_EQ(server.requests(), 0);
}

std::string attemptName(const ::testing::TestParamInfo<Attempt>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (c == '-')
      c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Navigation, EngineRefusal,
                         ::testing::Values(Attempt{"link-click"}, Attempt{"location-href"},
                                           Attempt{"location-replace"}, Attempt{"meta-refresh"}),
                         attemptName);
INSTANTIATE_TEST_SUITE_P(NewWindow, EngineRefusal,
                         ::testing::Values(Attempt{"window-open", true}, Attempt{"target-blank-link", true}),
                         attemptName);
INSTANTIATE_TEST_SUITE_P(Permission, EngineRefusal,
                         ::testing::Values(Attempt{"camera"}, Attempt{"microphone"}, Attempt{"geolocation"},
                                           Attempt{"notifications", true}, Attempt{"clipboard-read", true},
                                           Attempt{"pointer-lock", true}),
                         attemptName);
INSTANTIATE_TEST_SUITE_P(ContentSecurityPolicy, EngineRefusal,
                         ::testing::Values(Attempt{"fetch"}, Attempt{"websocket"}, Attempt{"image"},
                                           Attempt{"frame"}, Attempt{"script"}, Attempt{"style"},
                                           Attempt{"font"}, Attempt{"media"}, Attempt{"object"},
                                           Attempt{"form"}),
                         attemptName);

class EngineSetup : public ShellApp {};

std::string namespaceOf(int process, const char* kind) {
  std::error_code unreadable;
  return fs::read_symlink(fs::path("/proc") / std::to_string(process) / "ns" / kind, unreadable).string();
}

TEST_F(EngineSetup, ProductWebProcessRunsInsideTheSandbox) {
  auto child = start({.program = HX_HALVEX_BIN});
  ASSERT_TRUE(waitForLogLine("main UI ready after first paint", 30s)) << readFile(logPath());
  const auto processes = runningProcesses();
  const auto nameOf = [&processes](int id) {
    for (const auto& process : processes)
      if (process.id == id)
        return process.name;
    return std::string();
  };
  const auto webProcesses = descendantsNamed(child.processId(), kWebProcessName);
  ASSERT_FALSE(webProcesses.empty());
  for (const int web : webProcesses) {
    int parent = 0;
    for (const auto& process : processes)
      if (process.id == web)
        parent = process.parent;
    EXPECT_EQ(nameOf(parent), "bwrap") << "web process " << web;
    // A process tree and no network of its own: the network process does the loading.
    EXPECT_NE(namespaceOf(web, "pid"), namespaceOf(::getpid(), "pid")) << "web process " << web;
    EXPECT_NE(namespaceOf(web, "net"), namespaceOf(::getpid(), "net")) << "web process " << web;
  }
  child.kill();
  (void)child.wait();
}

// A loopback port that was free a moment ago (the system's choice for a socket bound to port 0).
int recentlyFreePort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(socket);
  return port;
}

TEST_F(EngineSetup, ProductListensForNoRemoteInspectorWhateverItsEnvironment) {
  // Each variable alone makes the engine listen on the address it names: the inspector's own socket, and an
  // HTTP page listing every view with a link to inspect and script it. The port is free when chosen, but
  // another program may take it before the engine would: the program's own sockets are what is checked, and
  // a try in which someone else listens on the port shows nothing, so it is made again with another.
  constexpr int kTries = 5;
  for (const char* variable : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) {
    SCOPED_TRACE(variable);
    bool shown = false;
    for (int attempt = 0; attempt < kTries && !shown; ++attempt) {
      const int port = recentlyFreePort();
      ASSERT_NE(port, 0);
      fs::remove(logPath());
      auto child =
          start({.program = HX_HALVEX_BIN, .environment = {{variable, "127.0.0.1:" + std::to_string(port)}}});
      // The engine starts listening with its first context, well before the first paint.
      ASSERT_TRUE(waitForLogLine("main UI ready after first paint", 30s)) << readFile(logPath());
      const auto listened =
          testing_support::portsListenedOnBy(testing_support::processTree(child.processId()));
      EXPECT_EQ(listened, std::set<int>());
      shown = !listened.empty() || !testing_support::anyoneListensOn(port);
      child.kill();
      (void)child.wait();
    }
    EXPECT_TRUE(shown) << "another program took the chosen port in every try";
  }
}

TEST_F(EngineSetup, OffersNoInspector) {
  // With developer extras on, the engine's context menu ends with "Inspect Element"; without them it ends
  // with "Reload". So the test opens the menu and picks its last item, as a user would with the keyboard,
  // until the probe page reports that it was reloaded; no inspector window may appear meanwhile.
  auto child = start({.program = HX_HALVEX_TESTBUILD_BIN,
                      .arguments = {"--ui-smoke"},
                      .testPage = page("reload-probe.html")});
  bool inspectorShown = false;
  const auto deadline = Clock::now() + 30s;
  while (!child.hasEnded() && Clock::now() < deadline && !inspectorShown) {
    if (const auto window = viewableWindowTitled(kSmokeWindowTitle))
      testing_support::runProgram("/usr/bin/xdotool",
                                  {"mousemove", "--window", *window, "320", "240", "click", "3", "sleep",
                                   "0.7", "key", "Up", "sleep", "0.2", "key", "Return"},
                                  "");
    std::this_thread::sleep_for(1s);
    inspectorShown = !windowsTitledWith("Inspector").empty();
  }
  EXPECT_FALSE(inspectorShown);
  EXPECT_EQ(waitFor(child, 1s), 0) << "the context menu's last item did not reload the page";
}

}  // namespace
}  // namespace hx
