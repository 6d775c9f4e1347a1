#include "platform/windows/launch_hidden.h"

#include "platform/child_process.h"

namespace hx::platform {

// Every child starts without a console window (CREATE_NO_WINDOW): startProcess asks for that on Windows.
Result<int> launchHiddenAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  auto child = startProcess({.program = program,
                             .arguments = arguments,
                             .environmentAdditions = {},
                             .pipeInput = false,
                             .pipeOutput = true,
                             .pipeError = true,
                             .discardError = false,
                             .standardStreamsToNull = true});
  if (!child)
    return failure(child.error());
  std::string output, errors;
  (void)readBothToEnd(child->output, child->error, output, errors);
  return child->wait();
}

Outcome launchHiddenDetached(const std::string& program, const std::vector<std::string>& arguments) {
  auto child = startProcess({.program = program,
                             .arguments = arguments,
                             .environmentAdditions = {},
                             .pipeInput = false,
                             .pipeOutput = false,
                             .pipeError = false,
                             .discardError = false,
                             .standardStreamsToNull = true});
  if (!child)
    return failure(child.error());
  return {};
}

}  // namespace hx::platform
