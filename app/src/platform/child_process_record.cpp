// Ownership of pipe ends and of the child-process record, and the bounded collection of a child's output,
// the same on every system; closing, release(), reading and the rest are each system's own.
#include <algorithm>

#include "platform/child_process.h"
#include "platform/pipe_arrivals.h"

namespace hx::platform {

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

ChildProcess::ChildProcess(NativeProcess process, int processId, PipeEnd inputEnd, PipeEnd outputEnd,
                           PipeEnd errorEnd, NativeProcess group)
    : input(std::move(inputEnd)),
      output(std::move(outputEnd)),
      error(std::move(errorEnd)),
      process_(process),
      group_(group),
      processId_(processId) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : input(std::move(other.input)),
      output(std::move(other.output)),
      error(std::move(other.error)),
      process_(std::exchange(other.process_, -1)),
      group_(std::exchange(other.group_, -1)),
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
    group_ = std::exchange(other.group_, -1);
    processId_ = std::exchange(other.processId_, -1);
    reaped_ = other.reaped_;
    exitCode_ = other.exitCode_;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  release();
}

Result<std::optional<FinishedChild>> collectUntilEnded(ChildProcess& child,
                                                       std::chrono::steady_clock::time_point deadline,
                                                       std::size_t keptBytes) {
  // The end of a child is noticed by asking now and then; the pipes wake the wait as soon as bytes arrive.
  constexpr std::chrono::milliseconds kLookAgain{50};
  FinishedChild finished;
  const std::array<PipeEnd*, 2> ends{&child.output, &child.error};
  const std::array<std::string*, 2> texts{&finished.output, &finished.error};
  const auto keepTails = [&texts, keptBytes] {
    for (std::string* text : texts)
      if (text->size() > keptBytes)
        text->erase(0, text->size() - keptBytes);
  };
  for (;;) {
    const bool ended = child.hasEnded();
    // What the pipes hold at this moment, a buffer at a time, so a flood cannot outlast the deadline.
    for (;;) {
      auto got = readWhatArrives(ends, texts, std::chrono::milliseconds{0});
      if (!got)
        return failure(got.error());
      keepTails();
      if (!*got || std::chrono::steady_clock::now() >= deadline)
        break;
    }
    if (ended) {
      child.output.close();
      child.error.close();
      auto code = child.wait();
      if (!code)
        return failure(code.error());
      finished.exitCode = *code;
      return finished;
    }
    // Rounded up, so the last wait does not stop short of the deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return std::optional<FinishedChild>();
    if (auto got = readWhatArrives(ends, texts, std::min(left, kLookAgain)); !got)
      return failure(got.error());
    keepTails();
  }
}

}  // namespace hx::platform
