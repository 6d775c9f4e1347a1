/*
 * Checks how a line of output is recognised as a support event and split into a kind and a
 * payload. One table covers markers that stand alone and markers followed by a payload, and the
 * loop compares both parts of the match.
 */
#include "support/event_line_match.h"

#include <gtest/gtest.h>

#include <optional>

namespace hx {
namespace {

struct MatchCase {
  const char* line;
  std::optional<SupportEventKind> kind;
  const char* payload;
};

TEST(EventLineMatch, TriesTheBareMarkersWholeThenThePrefixesWithTheirSpace) {
  // Exactly one space belongs to a prefix: "HX_MAYDAY_INVITE  {}" leaves " {}" as its payload, and
  // a tab does not count. A bare marker must be the whole line, so a trailing space spoils it.
  const MatchCase cases[] = {
      {"HX_MAYDAY_REVOKED", SupportEventKind::Revoked, ""},
      {"HX_MAYDAY_RECONNECTING", SupportEventKind::Reconnecting, ""},
      {"HX_MAYDAY_REVOKED ", std::nullopt, ""},
      {"hx_mayday_revoked", std::nullopt, ""},
      {" HX_MAYDAY_REVOKED", std::nullopt, ""},
      {"HX_MAYDAY_INVITE", std::nullopt, ""},
      {"HX_MAYDAY_INVITE ", SupportEventKind::Invite, ""},
      {"HX_MAYDAY_INVITE  {}", SupportEventKind::Invite, " {}"},
      {"HX_MAYDAY_APPROVAL {\"a\":1}", SupportEventKind::Approval, "{\"a\":1}"},
      {"HX_MAYDAY_ACTIVE []", SupportEventKind::Active, "[]"},
      {"HX_MAYDAY_CANCELLED x", SupportEventKind::Cancelled, "x"},
      {"HX_MAYDAY_ENDED x", SupportEventKind::Ended, "x"},
      {"HX_MAYDAY_ERROR x", SupportEventKind::Error, "x"},
      {"HX_MAYDAY_ERROR\t{}", std::nullopt, ""},
      {"HX_MAYDAY_REVOKE", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& [line, kind, payload] : cases) {
    const auto matched = matchEventLine(line);
    ASSERT_EQ(matched.has_value(), kind.has_value()) << line;
    if (matched) {
      EXPECT_EQ(matched->kind, *kind) << line;
      EXPECT_EQ(matched->payload, payload) << line;
    }
  }
}

}  // namespace
}  // namespace hx
