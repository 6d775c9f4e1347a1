/*
 * Sorts a line into an event kind and the text after its marker.
 */
#include "support/event_line_match.h"

#include <array>
#include <utility>

namespace hx {

namespace {

constexpr std::array<std::pair<std::string_view, SupportEventKind>, 6> kPayloadMarkers{{
    {"HX_MAYDAY_APPROVAL ", SupportEventKind::Approval},
    {"HX_MAYDAY_ACTIVE ", SupportEventKind::Active},
    {"HX_MAYDAY_CANCELLED ", SupportEventKind::Cancelled},
    {"HX_MAYDAY_ENDED ", SupportEventKind::Ended},
    {"HX_MAYDAY_INVITE ", SupportEventKind::Invite},
    {"HX_MAYDAY_ERROR ", SupportEventKind::Error},
}};

}  // namespace

std::optional<MatchedEventLine> matchEventLine(std::string_view line) {
  // A bare marker must be the whole line; with a trailing space it matches nothing.
  if (line == "HX_MAYDAY_REVOKED")
    return MatchedEventLine{SupportEventKind::Revoked, {}};
  if (line == "HX_MAYDAY_RECONNECTING")
    return MatchedEventLine{SupportEventKind::Reconnecting, {}};
  for (const auto& [marker, kind] : kPayloadMarkers) {
    // The space belongs to the marker: "HX_MAYDAY_ENDED {}" gives the payload "{}", and without
    // the space nothing matches.
    if (line.starts_with(marker))
      return MatchedEventLine{kind, line.substr(marker.size())};
  }
  return std::nullopt;
}

}  // namespace hx
