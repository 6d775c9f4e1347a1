// A tray host on the session bus for the tray figure: it owns the StatusNotifier watcher's name, as a
// desktop panel does, so that closing the program's window leaves it in the tray rather than minimising
// it. Prints "ready" once the name is owned and serves until it is ended.
#include <signal.h>

#include <cstdio>

#include "fake_status_notifier_watcher.h"

int main() {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  // Blocked before the watcher's thread starts, so that only sigwait below takes them.
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  hx::testing_support::FakeStatusNotifierWatcher watcher;
  if (!watcher.owned()) {
    std::fprintf(stderr, "couldn't own the StatusNotifier watcher's name on the session bus\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&ending, &signal);
  return 0;
}
