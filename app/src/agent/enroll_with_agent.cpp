#include "agent/enroll_with_agent.h"

#include <atomic>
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
  // The result is still a quoted JSON string with escapes, so refusalText parses it back to get
  // the plain text.
  return nlohmann::json(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  // Text of white space only gives an empty string, which makes refusalText fall back to its fixed
  // hint.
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

std::atomic<std::chrono::seconds::rep> waitLimitSeconds{120};

// Far beyond any password a person types, and well inside a pipe's buffer on every system.
constexpr std::size_t kPasswordLimit = 1024;
// Of what the agent prints on standard error, the end is what says why it refused.
constexpr std::size_t kKeptErrorBytes = 4096;

std::string noAnswerWithin(std::chrono::seconds limit) {
  // A limit of 1 reads "1 second", 120 reads "120 seconds".
  const auto seconds = limit.count();
  return "it gave no answer within " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// The agent is killed and reaped on every way out but its own end, so no enrolment runs on unseen.
std::string stopped(platform::ChildProcess& child, std::string_view description) {
  // The kill comes first, since waiting on an agent that is still running could block without end.
  child.kill();
  (void)child.wait();
  return couldNotRun(description);
}

}  // namespace

std::chrono::seconds enrolmentWaitLimit() {
  return std::chrono::seconds(waitLimitSeconds.load());
}

void setEnrolmentWaitLimit(std::chrono::seconds limit) {
  waitLimitSeconds = limit.count();
}

Outcome enrollWithAgent(const std::string& email, const std::string& password, const std::string& name) {
  if (password.size() > kPasswordLimit)
    return failure("the password is too long (at most " + std::to_string(kPasswordLimit) + " bytes)");
  // In a group of its own, so that ending the agent also ends whatever it started, and nothing of a failed
  // enrolment can write agent.json afterwards.
  auto child =
      startAgentProcess({.arguments = {"enroll", "--email", email, "--name", name, "--password-stdin"},
                         .environmentAdditions = {},
                         .pipeInput = true,
                         .pipeOutput = true,
                         .pipeError = true,
                         .ownProcessGroup = true});
  if (!child)
    return failure(couldNotRun(child.error()));

  const std::chrono::seconds limit = enrolmentWaitLimit();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The hand-over shares the wait's deadline, so an agent that never reads cannot hold sign-in before it.
  Result<bool> handedOver = child->input.isOpen()
                                ? child->input.writeAllBefore(password + "\n", deadline)
                                : Result<bool>(failure("couldn't create private password channel"));
  child->input.close();
  if (!handedOver)
    return failure(stopped(*child, handedOver.error()));
  if (!*handedOver)
    return failure(stopped(*child, noAnswerWithin(limit)));

  // Standard output is drained only so the agent never blocks on it; what it says there is not used.
  const auto finished = platform::collectUntilEnded(*child, deadline, kKeptErrorBytes);
  if (!finished)
    return failure(stopped(*child, finished.error()));
  if (!*finished)
    return failure(stopped(*child, noAnswerWithin(limit)));
  if ((*finished)->exitCode != 0)
    return failure(refusalText((*finished)->error));
  return {};
}

}  // namespace hx
