#include <windows.h>

#include <stdexcept>
#include <thread>

#include "platform/child_process.h"
#include "platform/windows/wide_text.h"
#include "run_program.h"

namespace hx::testing_support {
namespace {

hx::Result<platform::ChildProcess> startPiped(const std::string& path,
                                              const std::vector<std::string>& arguments) {
  return platform::startProcess({.program = path,
                                 .arguments = arguments,
                                 .environmentAdditions = {},
                                 .pipeInput = true,
                                 .pipeOutput = true,
                                 .pipeError = true});
}

}  // namespace

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& input) {
  auto child = startPiped(path, arguments);
  // Wine reports a child whose Unix side died before it finished starting (now and then its loader cannot
  // reserve the address space it wants) as ERROR_INTERNAL_ERROR, which Windows itself does not give for a
  // program that exists. Such a start is tried once more; any other failure, or the same one twice, stands.
  if (!child && child.error() == platform::systemErrorText(ERROR_INTERNAL_ERROR))
    child = startPiped(path, arguments);
  if (!child)
    throw std::runtime_error("cannot start " + path + ": " + child.error());
  // The input is written on a thread of its own, so a program that answers before it has read everything
  // never blocks on a full output pipe.
  std::thread writer([&child, &input] {
    if (!input.empty())
      (void)child->input.writeAll(input);
    child->input.close();
  });
  ProgramRun run;
  const auto read = platform::readBothToEnd(child->output, child->error, run.out, run.err);
  writer.join();
  if (!read)
    throw std::runtime_error("cannot read from " + path + ": " + read.error());
  run.exitStatus = child->wait().value_or(-1);
  return run;
}

}  // namespace hx::testing_support
