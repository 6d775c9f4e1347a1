// The two files of the data folder that the program reads but other code may have written: "app.json"
// (an older version of this program kept the token in it) and the agent's "agent.json". The input is the
// file's text, read as each of them.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "fuzz_checks.h"
#include "service/account_session.h"
#include "service/agent_enrolment.h"

namespace {

using fuzz::require;

void checkAppFile(std::string_view text) {
  const auto state = hx::parseAppFile(text);
  if (!state)
    return;
  // The file as the program writes it back, without the token, reads as the same session.
  const nlohmann::json saved{{"email", state->email}, {"machine_name", state->machine_name}};
  const auto reread = hx::parseAppFile(saved.dump(2));
  require(reread && reread->email == state->email && reread->machine_name == state->machine_name);
  require(reread->token.empty());
}

void checkAgentFile(std::string_view text) {
  const auto enrolledName = hx::agentEnrolmentIn(text);
  const std::string deviceId = hx::agentDeviceIdIn(text);
  require(enrolledName.has_value() == !deviceId.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  checkAppFile(text);
  checkAgentFile(text);
  return 0;
}
