#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/child_process.h"
#include "platform/pipe_arrivals.h"

extern char** environ;

namespace hx::platform {

namespace {

std::string systemText(int error) {
  return std::strerror(error);
}

struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;
};

// Both ends close-on-exec: only the dup2 in the child's file actions hands one end over.
Result<Pipe> makePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    return failure(systemText(errno));
  return Pipe{ends[0], ends[1]};
}

void closeIfOpen(int descriptor) {
  if (descriptor >= 0)
    ::close(descriptor);
}

std::vector<std::string> childEnvironment(const ProcessLaunch& launch) {
  const auto added = [&launch](std::string_view name) {
    return std::ranges::any_of(launch.environmentAdditions,
                               [name](const auto& addition) { return addition.first == name; });
  };
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!added(text.substr(0, text.find('='))))
      result.emplace_back(text);
  }
  for (const auto& [name, value] : launch.environmentAdditions)
    result.push_back(name + "=" + value);
  return result;
}

// posix_spawn can set a signal to its default in the child but not to "ignored"; an ignored signal stays
// ignored across exec. So this process ignores SIGPIPE too, for good: its own writes to pipes already take
// EPIPE as a plain failure (PipeEnd::writeAll), and GLib's sockets ignore it process-wide in any case.
void ignoreBrokenPipeHere() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
    return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int decodeStatus(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

void PipeEnd::close() {
  if (native_ >= 0)
    ::close(static_cast<int>(std::exchange(native_, -1)));
}

Result<std::size_t> PipeEnd::read(std::span<char> buffer) {
  if (native_ < 0)
    return failure("the pipe is closed");
  for (;;) {
    const ssize_t count = ::read(static_cast<int>(native_), buffer.data(), buffer.size());
    if (count >= 0)
      return static_cast<std::size_t>(count);
    if (errno != EINTR)
      return failure(systemText(errno));
  }
}

namespace {

// The end is made non-blocking (it is this process's alone), so a full pipe shows as EAGAIN and the wait
// for room can end at the deadline; without one the wait has no limit.
Result<bool> writeBefore(int descriptor, std::string_view bytes,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (const int flags = fcntl(descriptor, F_GETFL); flags >= 0 && (flags & O_NONBLOCK) == 0)
    fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
  // SIGPIPE is blocked on this thread only while writing, and a pending one is consumed afterwards, so a
  // reader that has gone away shows up as EPIPE without touching the process-wide signal disposition.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  int error = 0;
  bool inTime = true;
  while (!bytes.empty()) {
    const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
    if (count >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = errno;
      break;
    }
    int wait = -1;
    if (deadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        inTime = false;
        break;
      }
      wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
    }
    pollfd room{descriptor, POLLOUT, 0};
    if (poll(&room, 1, wait) < 0 && errno != EINTR) {
      error = errno;
      break;
    }
  }
  if (error == EPIPE && !sigismember(&previous, SIGPIPE)) {
    const timespec noWait{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error != 0)
    return failure(systemText(error));
  return inTime;
}

}  // namespace

Outcome PipeEnd::writeAll(std::string_view bytes) {
  if (native_ < 0)
    return failure("the pipe is closed");
  if (auto written = writeBefore(static_cast<int>(native_), bytes, std::nullopt); !written)
    return failure(written.error());
  return {};
}

Result<bool> PipeEnd::writeAllBefore(std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  if (native_ < 0)
    return failure("the pipe is closed");
  return writeBefore(static_cast<int>(native_), bytes, deadline);
}

void ChildProcess::release() {
  input.close();
  output.close();
  error.close();
  if (group_ > 0) {
    kill();
    (void)wait();
  } else if (processId_ > 0 && !reaped_) {
    hasEnded();
  }
  processId_ = -1;
}

void ChildProcess::endGroup() {
  if (group_ > 0)
    ::killpg(static_cast<pid_t>(std::exchange(group_, -1)), SIGKILL);
}

namespace {

// Whether the process has ended, leaving it unreaped: while it is a zombie its id, which is also its
// group's, cannot be handed to another process, so the group can still be ended safely.
bool endedUnreaped(int processId, bool wait) {
  siginfo_t info{};
  int result;
  do {
    info.si_pid = 0;
    result = waitid(P_PID, static_cast<id_t>(processId), &info, WEXITED | WNOWAIT | (wait ? 0 : WNOHANG));
  } while (result < 0 && errno == EINTR);
  return result < 0 || info.si_pid != 0;
}

}  // namespace

bool ChildProcess::hasEnded() {
  if (processId_ <= 0 || reaped_)
    return true;
  if (group_ > 0) {
    if (!endedUnreaped(processId_, false))
      return false;
    endGroup();
  }
  int status = 0;
  pid_t result;
  do {
    result = waitpid(processId_, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == 0)
    return false;
  // Reaped now, or an error (such as ECHILD) that counts as ended; either way the id is no longer ours.
  reaped_ = true;
  exitCode_ = result > 0 ? decodeStatus(status) : 1;
  return true;
}

void ChildProcess::kill() {
  // Once reaped, the id may belong to an unrelated process, so it is never signalled again.
  if (processId_ <= 0 || reaped_)
    return;
  if (group_ > 0)
    ::killpg(static_cast<pid_t>(group_), SIGKILL);
  else
    ::kill(processId_, SIGKILL);
}

Result<int> ChildProcess::wait() {
  if (processId_ <= 0)
    return failure("no process to wait for");
  if (reaped_)
    return exitCode_;
  if (group_ > 0) {
    (void)endedUnreaped(processId_, true);
    endGroup();
  }
  int status = 0;
  pid_t result;
  do {
    result = waitpid(processId_, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    const int error = errno;
    reaped_ = true;
    exitCode_ = 1;
    return failure(systemText(error));
  }
  reaped_ = true;
  exitCode_ = decodeStatus(status);
  return exitCode_;
}

Result<ChildProcess> startProcess(const ProcessLaunch& launch) {
  std::array<Pipe, 3> pipes;
  const std::array<bool, 3> piped{launch.pipeInput, launch.pipeOutput, launch.pipeError};
  auto closeAll = [&pipes] {
    for (auto& pipe : pipes) {
      closeIfOpen(pipe.readEnd);
      closeIfOpen(pipe.writeEnd);
    }
  };
  for (std::size_t stream = 0; stream < 3; ++stream) {
    if (!piped[stream])
      continue;
    auto pipe = makePipe();
    if (!pipe) {
      closeAll();
      return failure(pipe.error());
    }
    pipes[stream] = *pipe;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int stream = 0; stream < 3; ++stream) {
    if (!piped[stream])
      continue;
    const int childEnd = stream == 0 ? pipes[stream].readEnd : pipes[stream].writeEnd;
    posix_spawn_file_actions_adddup2(&actions, childEnd, stream);
  }
  for (int stream = 0; stream < 3; ++stream) {
    const bool toNull = launch.standardStreamsToNull || (stream == 2 && launch.discardError);
    if (toNull && !piped[stream])
      posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // Descriptors opened without close-on-exec, by us or by a library, must not leak into the child either.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The child starts with no blocked signals and default dispositions, whatever this process changed; only
  // an ignored SIGPIPE may be passed on, when the launch asks for it.
  if (launch.ignoreBrokenPipe)
    ignoreBrokenPipeHere();
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t noSignals, defaultSignals;
  sigemptyset(&noSignals);
  sigfillset(&defaultSignals);
  if (launch.ignoreBrokenPipe)
    sigdelset(&defaultSignals, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
  short spawnFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (launch.ownProcessGroup) {
    posix_spawnattr_setpgroup(&attributes, 0);  // a group named after the child
    spawnFlags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, spawnFlags);

  std::vector<char*> argv{const_cast<char*>(launch.program.c_str())};
  for (const auto& argument : launch.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = childEnvironment(launch);
  std::vector<char*> envp;
  for (auto& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t processId = 0;
  const bool bareName = launch.program.find('/') == std::string::npos;
  const int spawned =
      bareName
          ? posix_spawnp(&processId, launch.program.c_str(), &actions, &attributes, argv.data(), envp.data())
          : posix_spawn(&processId, launch.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);

  for (int stream = 0; stream < 3; ++stream) {
    if (!piped[stream])
      continue;
    auto& childEnd = stream == 0 ? pipes[stream].readEnd : pipes[stream].writeEnd;
    closeIfOpen(std::exchange(childEnd, -1));
  }
  if (spawned != 0) {
    closeAll();
    return failure(systemText(spawned));
  }
  return ChildProcess(processId, processId, PipeEnd(pipes[0].writeEnd), PipeEnd(pipes[1].readEnd),
                      PipeEnd(pipes[2].readEnd), launch.ownProcessGroup ? processId : -1);
}

Outcome startInstaller(const std::string& program, const std::vector<std::string>& arguments) {
  auto child = startProcess({.program = program, .arguments = arguments, .environmentAdditions = {}});
  if (!child)
    return failure(child.error());
  return {};  // the installer runs on; dropping the record does not stop it
}

Result<bool> readWhatArrives(const std::array<PipeEnd*, 2>& ends, const std::array<std::string*, 2>& texts,
                             std::chrono::milliseconds wait) {
  // A writer blocked on a full pipe sees its reader gone, so whoever waits for it next is not stuck.
  const auto giveUp = [&ends](std::string description) {
    for (PipeEnd* end : ends)
      end->close();
    return failure(std::move(description));
  };
  std::array<pollfd, 2> watched{};
  std::array<std::size_t, 2> which{};
  nfds_t count = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    if (ends[i]->isOpen()) {
      watched[count] = {static_cast<int>(ends[i]->native()), POLLIN, 0};
      which[count++] = i;
    }
  }
  const int ready = poll(watched.data(), count, static_cast<int>(wait.count()));
  if (ready < 0)
    return errno == EINTR ? Result<bool>(false) : giveUp(systemText(errno));
  bool handled = false;
  std::array<char, 8192> buffer;
  for (nfds_t slot = 0; slot < count && ready > 0; ++slot) {
    if (watched[slot].revents == 0)
      continue;
    const std::size_t i = which[slot];
    auto got = ends[i]->read(buffer);
    if (!got)
      return giveUp(got.error());
    if (*got == 0)
      ends[i]->close();
    else
      texts[i]->append(buffer.data(), *got);
    handled = true;
  }
  return handled;
}

Outcome readBothToEnd(PipeEnd& first, PipeEnd& second, std::string& firstText, std::string& secondText) {
  while (first.isOpen() || second.isOpen()) {
    // A negative wait is no limit at all.
    if (auto got =
            readWhatArrives({&first, &second}, {&firstText, &secondText}, std::chrono::milliseconds{-1});
        !got)
      return failure(got.error());
  }
  return {};
}

Result<std::string> ownExecutablePath() {
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0)
      return failure(systemText(errno));
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      break;
    }
    path.resize(path.size() * 2);
  }
  // The system marks a file that was unlinked or replaced while running; the installed path is the program
  // to start again.
  constexpr std::string_view kReplaced = " (deleted)";
  if (path.ends_with(kReplaced) && pathExists(path.substr(0, path.size() - kReplaced.size())))
    path.resize(path.size() - kReplaced.size());
  return path;
}

bool pathExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace hx::platform
