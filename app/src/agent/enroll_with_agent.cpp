#include "agent/enroll_with_agent.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "agent/agent_launch.h"
#include "platform/platform_names.h"

namespace hx {

namespace {

std::string couldNotRun(std::string_view description) {
  return "couldn't run " + std::string(platform::agentFileName()) + ": " + std::string(description);
}

// Invalid UTF-8 becomes U+FFFD, so the message can travel in a JSON reply.
std::string decodeLossy(const std::string& bytes) {
  return nlohmann::json(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

std::string refusalText(const std::string& errorOutput) {
  const std::string quoted = decodeLossy(errorOutput);
  const std::string text = trimmed(nlohmann::json::parse(quoted).get<std::string>());
  return text.empty() ? "sign-in failed — check the email and password" : text;
}

}  // namespace

Outcome enrollWithAgent(const std::string& email, const std::string& password, const std::string& name) {
  auto child =
      startAgentProcess({.arguments = {"enroll", "--email", email, "--name", name, "--password-stdin"},
                         .environmentAdditions = {},
                         .pipeInput = true,
                         .pipeOutput = true,
                         .pipeError = true});
  if (!child)
    return failure(couldNotRun(child.error()));

  Outcome handedOver = child->input.isOpen() ? child->input.writeAll(password + "\n")
                                             : Outcome(failure("couldn't create private password channel"));
  child->input.close();
  if (!handedOver) {
    child->kill();
    (void)child->wait();
    return failure(couldNotRun(handedOver.error()));
  }

  // Standard output is drained only so the agent never blocks on it; what it says there is not used.
  std::string output, errorOutput;
  const Outcome drained = platform::readBothToEnd(child->output, child->error, output, errorOutput);
  const auto exitCode = child->wait();
  if (!exitCode)
    return failure(couldNotRun(exitCode.error()));
  if (!drained)
    return failure(couldNotRun(drained.error()));
  if (*exitCode != 0)
    return failure(refusalText(errorOutput));
  return {};
}

}  // namespace hx
