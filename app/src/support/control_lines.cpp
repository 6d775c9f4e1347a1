#include "support/control_lines.h"

#include <nlohmann/json.hpp>

namespace hx {

Result<std::string> decisionLine(bool allow, std::string_view approvalNonce, std::string_view requestId,
                                 std::string_view stage) {
  // The agent expects allow, approvalNonce, requestId, stage in that order, which is also the ascending
  // order in which the JSON writer puts an object's members.
  const nlohmann::json decision{{"allow", allow},
                                {"approvalNonce", std::string(approvalNonce)},
                                {"requestId", std::string(requestId)},
                                {"stage", std::string(stage)}};
  std::string line =
      "HX_MAYDAY_DECISION " + decision.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (line.size() > kDecisionLineLimit)
    return failure("the support approval response was too large");
  return line;
}

}  // namespace hx
