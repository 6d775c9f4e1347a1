// Starting a child process with pipes as its standard streams, and owning it until it has ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace hx::platform {

// How the system names an open pipe end: a descriptor on POSIX systems, a HANDLE's value on Windows.
using NativePipeEnd = std::intptr_t;
// How the system names a started process: its id on POSIX systems, a process HANDLE's value on Windows.
using NativeProcess = std::intptr_t;

// One end of a pipe to a child. Move-only; closed when destroyed. Never inherited by another child.
class PipeEnd {
 public:
  PipeEnd() = default;
  explicit PipeEnd(NativePipeEnd native) : native_(native) {}
  PipeEnd(PipeEnd&& other) noexcept : native_(std::exchange(other.native_, -1)) {}
  PipeEnd& operator=(PipeEnd&& other) noexcept;
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;
  ~PipeEnd() { close(); }

  bool isOpen() const { return native_ != -1; }
  NativePipeEnd native() const { return native_; }
  void close();

  // Blocks until some bytes arrive; 0 means the other end was closed. Failure: the system's description.
  Result<std::size_t> read(std::span<char> buffer);
  // Writes every byte. A reader that has gone away is a failure, never a signal that ends this process.
  Outcome writeAll(std::string_view bytes);
  // The same, giving up once the deadline has passed, so a reader that stopped reading cannot hold the
  // writer: true when every byte was written, false when the deadline came first (a part may have been
  // written then). Only the input end of a started child honours the deadline on Windows.
  Result<bool> writeAllBefore(std::string_view bytes, std::chrono::steady_clock::time_point deadline);

 private:
  NativePipeEnd native_ = -1;
};

struct ProcessLaunch {
  std::string program;                 // a path, or a bare file name looked up on PATH
  std::vector<std::string> arguments;  // after the program name
  // Added to, or replacing in, this process's whole environment; they come last, in this order.
  std::vector<std::pair<std::string, std::string>> environmentAdditions;
  // A stream that is not piped is shared with this process.
  bool pipeInput = false;
  bool pipeOutput = false;
  bool pipeError = false;
  // Standard error to the null device instead (ignored when it is piped).
  bool discardError = false;
  // All three standard streams on the null device instead (ignored for any that is piped), so a child that
  // outlives this process keeps none of its streams open.
  bool standardStreamsToNull = false;
  // The child starts with SIGPIPE ignored, so a write to a pipe whose reader has gone (this process quit,
  // or stopped reading) fails with EPIPE instead of ending the child. Every other signal starts at its
  // default either way. Nothing to do on Windows, which has no such signal.
  bool ignoreBrokenPipe = false;
  // The child and every process it starts form a group of their own (on Windows a job object that ends
  // its processes when closed), which lives no longer than the child: ending the child ends the group, and
  // once the child is seen to have ended, or its record is dropped, whatever else of the group runs ends.
  bool ownProcessGroup = false;
};

// A started child. Move-only. Dropping it closes the pipe ends it still holds and reaps the process if it
// has already ended; a running process is left running, as it is not ours to stop implicitly.
class ChildProcess {
 public:
  // `group` names the process group or job object the child leads, -1 when it has none of its own.
  ChildProcess(NativeProcess process, int processId, PipeEnd input, PipeEnd output, PipeEnd error,
               NativeProcess group = -1);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  int processId() const { return processId_; }

  // The parent's ends of the piped streams; closed (not open) for streams that were not piped.
  PipeEnd input;
  PipeEnd output;
  PipeEnd error;

  // Asks without waiting; the process is reaped once it has ended (its group ended first). An error while
  // asking counts as ended.
  bool hasEnded();
  // Ends the process, and its group when it leads one, at once (SIGKILL; on Windows TerminateProcess or
  // TerminateJobObject with exit code 1). Failures, such as a process that has already ended, are ignored.
  void kill();
  // Waits without a time limit. The exit code, or 128 + the signal number for a process ended by a signal.
  Result<int> wait();

 private:
  // Closes what this record holds; the process itself is left running (the system's part), unless it
  // leads a group of its own.
  void release();
  // Ends what is left of the child's own group, once the child itself has ended.
  void endGroup();

  NativeProcess process_ = -1;
  NativeProcess group_ = -1;
  int processId_ = -1;
  bool reaped_ = false;
  int exitCode_ = 0;
};

// Starts the program. Only the three standard streams reach the child; every other descriptor of this
// process stays behind. Failure: the system's description of the error (for example a missing file).
Result<ChildProcess> startProcess(const ProcessLaunch& launch);

// Starts an installer and leaves it running on its own, sharing this process's environment. On Windows it
// goes through the shell, which asks the user for the administrator rights an installer's manifest may
// require (a plain start refuses such a program); elsewhere it is a child like any other. Failure: the
// system's description, on Windows also of the user's refusal to grant the rights.
Outcome startInstaller(const std::string& program, const std::vector<std::string>& arguments);

// What a child wrote on its piped standard output and error, and its exit code.
struct FinishedChild {
  std::string output;
  std::string error;
  int exitCode = 0;
};

// Reads the child's piped standard output and error while waiting for it to end, both at once so that a
// child writing much to either cannot block. Once the child has ended, only what the pipes hold by then is
// read, so a grandchild that inherited them cannot hold the caller up. Of each stream only the last
// `keptBytes` bytes are kept, so a child that prints without end cannot fill this process's memory. None
// when the deadline comes first: the child then still runs, and is the caller's to stop. Failure: the
// system's description.
Result<std::optional<FinishedChild>> collectUntilEnded(ChildProcess& child,
                                                       std::chrono::steady_clock::time_point deadline,
                                                       std::size_t keptBytes);

// Reads two pipes to their ends at the same time, so that a child writing much to either cannot block.
// On a failure both ends are closed, so a child still writing is not left blocked on a pipe nobody reads.
Outcome readBothToEnd(PipeEnd& first, PipeEnd& second, std::string& firstText, std::string& secondText);

// The full path of the running executable, or the system's description of why it can't be told. Once the
// program's file has been replaced (a package upgrade while it runs), the path where it was installed,
// which now holds the new program.
Result<std::string> ownExecutablePath();

// Whether something exists at the path.
bool pathExists(const std::string& path);

}  // namespace hx::platform
