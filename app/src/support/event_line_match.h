// Which event a line of the support process carries: the two bare markers, then the six markers with a
// JSON payload after one space, tried in this order.
#pragma once

#include <optional>
#include <string_view>

namespace hx {

enum class SupportEventKind { Revoked, Reconnecting, Approval, Active, Cancelled, Ended, Invite, Error };

struct MatchedEventLine {
  SupportEventKind kind;
  std::string_view payload;  // empty for the bare markers; points into the line
};

// Nothing for a line that matches no marker exactly (an unrecognised line, which is ignored).
std::optional<MatchedEventLine> matchEventLine(std::string_view line);

}  // namespace hx
