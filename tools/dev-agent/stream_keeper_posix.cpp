/*
 * Forks a child that inherits the open standard streams, sleeps for the given time and exits,
 * while the parent returns at once without waiting for it.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "stream_keeper.h"

namespace hx::devagent {

Outcome leaveStreamsOpenFor(std::chrono::milliseconds time) {
  const pid_t keeper = fork();
  if (keeper < 0)
    return failure(std::strerror(errno));
  if (keeper == 0) {
    // Only async-signal-safe calls between fork and _exit.
    timespec left{static_cast<time_t>(time.count() / 1000),
                  static_cast<long>(time.count() % 1000) * 1'000'000};
    // A signal cuts nanosleep short and leaves the remaining time in left, so the loop sleeps only
    // the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    _exit(0);
  }
  return {};
}

}  // namespace hx::devagent
