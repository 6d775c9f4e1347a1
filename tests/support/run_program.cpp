/*
 * Starts a program with its three standard streams on pipes, then serves them from one poll loop
 * until both outputs have closed, and only then reaps the program for its status. A program that
 * can't be started throws, while one that fails is reported through exitStatus.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace hx::testing_support {

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& input) {
  // Close-on-exec leaves the child only the copies on 0, 1 and 2. If it inherited in[1], it would
  // never see the end of its own input.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends, or its reads would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0)
    throw std::runtime_error("cannot start " + path);

  // A program may end without reading its input; the write then fails with an error instead of
  // killing the test. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
  ProgramRun run;
  std::size_t written = 0;
  int inFd = in[1];
  // Closing at once shows the program an empty input. poll skips negative descriptors, which is
  // also how finished streams are marked below.
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 3, -1) < 0)
      break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts too: read still returns what is left in the pipe, then 0, which closes
      // the stream.
      if (fds[i].fd >= 0 && fds[i].revents != 0) {
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
        }
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(fds[2].fd, input.data() + written, input.size() - written);
      if (n > 0)
        written += static_cast<std::size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  if (fds[2].fd >= 0)
    close(fds[2].fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace hx::testing_support
