// The lines the program writes to the support process's control channel.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace hx {

inline constexpr std::string_view kRevokeLine = "HX_MAYDAY_REVOKE";
inline constexpr std::string_view kRotateLine = "HX_MAYDAY_ROTATE";
inline constexpr std::size_t kDecisionLineLimit = 1024;

// "HX_MAYDAY_DECISION " and one compact object with allow, approvalNonce, requestId and stage in that order.
// Fails with "the support approval response was too large" past 1024 bytes.
Result<std::string> decisionLine(bool allow, std::string_view approvalNonce, std::string_view requestId,
                                 std::string_view stage);

}  // namespace hx
