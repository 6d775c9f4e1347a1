// The page's Quick Support requests. Each takes the process lock itself and gives the status object, or
// the failure message the page shows.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "agent/agent_process_holder.h"
#include "common/result.h"
#include "support/mayday_process.h"

namespace hx {

struct MaydayDecision {
  std::string_view requestId;
  std::string_view approvalNonce;
  std::string_view stage;
  bool allow = false;
  std::uint64_t generation = 0;
};

Result<nlohmann::json> startMayday(MaydayProcess& process, const std::shared_ptr<AgentProcessHolder>& agent,
                                   std::string_view access);
nlohmann::json maydayStatus(MaydayProcess& process);
Result<nlohmann::json> respondMayday(MaydayProcess& process, const MaydayDecision& decision);
Result<nlohmann::json> rotateMayday(MaydayProcess& process);
Result<nlohmann::json> stopMayday(MaydayProcess& process);
// Opens the service's helper page in the default browser.
Outcome openMaydayScanner();

}  // namespace hx
