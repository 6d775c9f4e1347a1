#include <stdexcept>
#include <thread>

#include "platform/child_process.h"
#include "run_program.h"

namespace hx::testing_support {

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& input) {
  auto child = platform::startProcess({.program = path,
                                       .arguments = arguments,
                                       .environmentAdditions = {},
                                       .pipeInput = true,
                                       .pipeOutput = true,
                                       .pipeError = true});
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
