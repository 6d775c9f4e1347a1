#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

#include "parent_watch.h"

namespace hx::devagent {

namespace {

// The parent followed; 0 when this process does not follow one.
volatile sig_atomic_t followed = 0;

// The kernel sends the signal when the thread that started this process ends, which need not be the
// whole parent: only a parent that is gone ends this process.
extern "C" void onParentThreadEnded(int) {
  if (followed != 0 && getppid() != followed)
    _exit(0);
}

}  // namespace

void followParent() {
  if (std::getenv("HX_DEV_AGENT_EXIT_WITH_PARENT") == nullptr)
    return;
  const char* named = std::getenv("HX_PARENT_PID");
  followed = named != nullptr ? static_cast<sig_atomic_t>(std::atoll(named)) : getppid();
  struct sigaction action {};
  action.sa_handler = onParentThreadEnded;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  // A parent that ended before the signal was asked for sends none.
  exitIfParentGone();
}

void exitIfParentGone() {
  if (followed != 0 && getppid() != followed)
    std::_Exit(0);
}

}  // namespace hx::devagent
