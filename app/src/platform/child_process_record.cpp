// Ownership of pipe ends and of the child-process record, the same on every system; closing, release()
// and the rest are each system's own.
#include "platform/child_process.h"

namespace hx::platform {

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

ChildProcess::ChildProcess(NativeProcess process, int processId, PipeEnd inputEnd, PipeEnd outputEnd,
                           PipeEnd errorEnd)
    : input(std::move(inputEnd)),
      output(std::move(outputEnd)),
      error(std::move(errorEnd)),
      process_(process),
      processId_(processId) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : input(std::move(other.input)),
      output(std::move(other.output)),
      error(std::move(other.error)),
      process_(std::exchange(other.process_, -1)),
      processId_(std::exchange(other.processId_, -1)),
      reaped_(other.reaped_),
      exitCode_(other.exitCode_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    input = std::move(other.input);
    output = std::move(other.output);
    error = std::move(other.error);
    process_ = std::exchange(other.process_, -1);
    processId_ = std::exchange(other.processId_, -1);
    reaped_ = other.reaped_;
    exitCode_ = other.exitCode_;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  release();
}

}  // namespace hx::platform
