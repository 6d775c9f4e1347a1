/*
 * Checks how strictly the support event payloads are parsed and how the answer to an approval is
 * written. Small builders make one valid payload per event, with() and without() change a single
 * member, and the table pairs the resulting text with the verdict expected from accepted(), which
 * picks the parser. Two further tests cover sessions of unknown access and the exact text of the
 * decision line.
 */
#include "support/bridge_payloads.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "build_settings.h"
#include "support/control_lines.h"

namespace hx {
namespace {

using nlohmann::json;

// A fixed clock handed to the parsers, so the expiry cases do not depend on the real time. An
// invite whose expiresAt equals kNow already counts as expired.
constexpr std::uint64_t kNow = 1'765'000'000'000;
// Lower-case hex in groups of 8, 4, 4, 4 and 12. The upper-case form is refused, and so are the
// same 36 characters with the first dash one place later.
constexpr char kId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
// 43 base64url characters carry 258 bits, two more than 32 bytes need, so the last one must have
// its two low bits clear. "A" is 0 and passes; "B" is 1, so a nonce ending in it is refused.
constexpr char kNonce[] = "q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3A";
const std::string kJoinUrl = std::string(settings::kServiceOrigin) + "/connect/qr#v=1&t=" + kNonce;

enum class Kind { Invite, Approval, Active, Cancelled, Ended, Error };

// Reduces the six parsers to a yes or no so that one table can drive them. Only invites and
// approvals get the session's access and the clock, because their scopes and expiry are checked
// against these.
bool accepted(Kind kind, const std::string& text, std::string_view access = "control") {
  switch (kind) {
    case Kind::Invite:
      return parseInvitePayload(text, access, kNow).has_value();
    case Kind::Approval:
      return parseApprovalPayload(text, access, kNow).has_value();
    case Kind::Active:
      return parseActivePayload(text).has_value();
    case Kind::Cancelled:
      return parseCancelledPayload(text).has_value();
    case Kind::Ended:
      return parseEndedPayload(text).has_value();
    case Kind::Error:
      return parseErrorPayload(text).has_value();
  }
  return false;
}

// The scopes must match the session's access, order included: under "control" both ["view"] and
// ["control","view"] fail. dump() writes the members sorted by name, whereas the array form has to
// follow the order code, joinUrl, expiresAt, scopes.
json invite() {
  return {{"code", "012345"},
          {"joinUrl", kJoinUrl},
          {"expiresAt", kNow + 60'000},
          {"scopes", {"view", "control"}}};
}

// The array form runs requestId, approvalNonce, stage, helper, scopes, expiresAt, with the helper
// as [email, verified]. The stage may be "view" or "control" while the scopes stay those of the
// session's access, and a helper who is not verified is still accepted.
json approval() {
  // The helper's email needs an @, may not have a plain or no-break space at its ends or hold a
  // control byte such as 0x7F, and is too long at 255 bytes (253 letters plus "@x").
  return {{"requestId", kId},
          {"approvalNonce", kNonce},
          {"stage", "view"},
          {"helper", {{"email", "helper@example.test"}, {"verified", true}}},
          {"scopes", {"view", "control"}},
          {"expiresAt", kNow + 30'000}};
}

// The code must be lower case, so "Left" fails. The reason may be empty, but a line feed in it or
// a length of 241 is refused.
json cancelled() {
  return {{"requestId", kId}, {"approvalNonce", kNonce}, {"code", "helper-left"}, {"reason", ""}};
}

// Leaves out the optional code and retryAfter; null is accepted for them just like absence. The
// array form runs message, code, retryAfter, inviteActive. A code may have 64 characters but not
// 65, and retryAfter may be 0 or 86400 but not 86401.
json error() {
  return {{"message", "The service is busy."}, {"inviteActive", true}};
}

// The value is taken by copy, so a case starts from a fresh valid payload and differs in one
// member. A name not yet present is added, which is how the "extra" case is made.
json with(json value, const std::string& member, json replacement) {
  value[member] = std::move(replacement);
  return value;
}

// Erasing an absent name changes nothing, so a misspelt member here would leave the payload valid.
json without(json value, const std::string& member) {
  value.erase(member);
  return value;
}

struct PayloadCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  Kind kind;
  // Text rather than a json value, because a json value could not carry some cases to the parser:
  // a repeated member, the sign of -0, or 1e400.
  std::string text;
  bool valid;
};

class Payloads : public testing::TestWithParam<PayloadCase> {};

TEST_P(Payloads, AreReadStrictly) {
  EXPECT_EQ(accepted(GetParam().kind, GetParam().text), GetParam().valid) << GetParam().text;
}

// A whole expiry still fails when written as a double, here 1765000060000.0. 18446744073709551616
// is 2^64, one past the largest unsigned 64-bit value, and 1e400 is past the range of a double. An
// active event is checked for shape alone, so the session "S" and empty scopes pass, while an
// ended event refuses the session "s" because it is not an identifier.
INSTANTIATE_TEST_SUITE_P(
    SupportEvents, Payloads,
    testing::Values(
        // Shape: one value, every member once, nothing unknown, exact types, or the array form.
        PayloadCase{"invite", Kind::Invite, invite().dump(), true},
        PayloadCase{"invite_with_white_space_around", Kind::Invite, " \t" + invite().dump(2) + "\r\n ", true},
        PayloadCase{"invite_as_array", Kind::Invite,
                    json::array({"012345", kJoinUrl, kNow + 60'000, {"view", "control"}}).dump(), true},
        PayloadCase{"invite_array_in_another_order", Kind::Invite,
                    json::array({kJoinUrl, "012345", kNow + 60'000, {"view", "control"}}).dump(), false},
        PayloadCase{"invite_array_too_short", Kind::Invite,
                    json::array({"012345", kJoinUrl, kNow + 60'000}).dump(), false},
        PayloadCase{"empty_payload", Kind::Invite, "", false},
        // A byte-order mark is not white space.
        PayloadCase{"invite_after_byte_order_mark", Kind::Invite, "\xEF\xBB\xBF" + invite().dump(), false},
        PayloadCase{"two_values", Kind::Invite, invite().dump() + " {}", false},
        PayloadCase{"unknown_member", Kind::Invite, with(invite(), "extra", 1).dump(), false},
        PayloadCase{"missing_member", Kind::Invite, without(invite(), "scopes").dump(), false},
        PayloadCase{"repeated_member", Kind::Invite,
                    R"({"code":"012345","code":"012345","joinUrl":")" + kJoinUrl + R"(","expiresAt":)" +
                        std::to_string(kNow + 60'000) + R"(,"scopes":["view","control"]})",
                    false},
        PayloadCase{"repeated_member_in_the_helper", Kind::Approval,
                    std::string(R"({"requestId":")") + kId + R"(","approvalNonce":")" + kNonce +
                        R"(","stage":"view","helper":{"email":"h@x","email":"h@x","verified":true},)" +
                        R"("scopes":["view","control"],"expiresAt":)" + std::to_string(kNow + 30'000) + "}",
                    false},
        PayloadCase{"code_as_number", Kind::Invite, with(invite(), "code", 12345).dump(), false},
        PayloadCase{"expiry_as_fraction", Kind::Invite,
                    with(invite(), "expiresAt", double(kNow + 60'000)).dump(), false},
        PayloadCase{"expiry_negative", Kind::Invite, with(invite(), "expiresAt", -1).dump(), false},
        PayloadCase{"expiry_past_64_bits", Kind::Invite,
                    R"({"code":"012345","joinUrl":")" + kJoinUrl +
                        R"(","expiresAt":18446744073709551616,"scopes":["view","control"]})",
                    false},
        PayloadCase{"expiry_beyond_a_double", Kind::Invite,
                    R"({"code":"012345","joinUrl":")" + kJoinUrl +
                        R"(","expiresAt":1e400,"scopes":["view","control"]})",
                    false},
        // Values.
        PayloadCase{"code_six_zeros", Kind::Invite, with(invite(), "code", "000000").dump(), true},
        PayloadCase{"code_five_digits", Kind::Invite, with(invite(), "code", "01234").dump(), false},
        PayloadCase{"code_with_a_letter", Kind::Invite, with(invite(), "code", "01234a").dump(), false},
        PayloadCase{"invite_expired", Kind::Invite, with(invite(), "expiresAt", kNow).dump(), false},
        PayloadCase{"invite_scopes_of_another_access", Kind::Invite,
                    with(invite(), "scopes", {"view"}).dump(), false},
        PayloadCase{"invite_scopes_out_of_order", Kind::Invite,
                    with(invite(), "scopes", {"control", "view"}).dump(), false},
        PayloadCase{
            "invite_link_of_another_origin", Kind::Invite,
            with(invite(), "joinUrl", std::string("https://example.test/connect/qr#v=1&t=") + kNonce).dump(),
            false},
        PayloadCase{"approval", Kind::Approval, approval().dump(), true},
        PayloadCase{
            "approval_as_array_with_helper_as_array", Kind::Approval,
            json::array(
                {kId, kNonce, "control", {"helper@example.test", false}, {"view", "control"}, kNow + 30'000})
                .dump(),
            true},
        PayloadCase{"approval_upper_case_identifier", Kind::Approval,
                    with(approval(), "requestId", "0F8FAD5B-D9CB-469F-A165-70867728950E").dump(), false},
        PayloadCase{"approval_identifier_dash_moved", Kind::Approval,
                    with(approval(), "requestId", "0f8fad5bd-9cb-469f-a165-70867728950e").dump(), false},
        PayloadCase{"approval_nonce_ending_in_b", Kind::Approval,
                    with(approval(), "approvalNonce", std::string(kNonce).substr(0, 42) + "B").dump(), false},
        PayloadCase{"approval_nonce_of_42", Kind::Approval,
                    with(approval(), "approvalNonce", std::string(kNonce).substr(0, 42)).dump(), false},
        PayloadCase{"approval_nonce_padded", Kind::Approval,
                    with(approval(), "approvalNonce", std::string(kNonce).substr(0, 42) + "=").dump(), false},
        PayloadCase{"approval_stage_other", Kind::Approval, with(approval(), "stage", "admin").dump(), false},
        PayloadCase{"approval_scopes_out_of_order", Kind::Approval,
                    with(approval(), "scopes", {"control", "view"}).dump(), false},
        PayloadCase{"approval_expired", Kind::Approval, with(approval(), "expiresAt", kNow - 1).dump(),
                    false},
        PayloadCase{
            "approval_helper_unknown_member", Kind::Approval,
            with(approval(), "helper", {{"email", "h@x"}, {"verified", true}, {"admin", true}}).dump(),
            false},
        PayloadCase{"approval_email_with_space_around", Kind::Approval,
                    with(approval(), "helper", {{"email", " h@x"}, {"verified", true}}).dump(), false},
        PayloadCase{"approval_email_with_no_break_space_after", Kind::Approval,
                    with(approval(), "helper", {{"email", "h@x\u00a0"}, {"verified", true}}).dump(), false},
        PayloadCase{"approval_email_without_at", Kind::Approval,
                    with(approval(), "helper", {{"email", "helper"}, {"verified", true}}).dump(), false},
        PayloadCase{"approval_email_with_control_byte", Kind::Approval,
                    with(approval(), "helper", {{"email", "h@x\u007f"}, {"verified", true}}).dump(), false},
        PayloadCase{
            "approval_email_of_255", Kind::Approval,
            with(approval(), "helper", {{"email", std::string(253, 'a') + "@x"}, {"verified", true}}).dump(),
            false},
        PayloadCase{"active_shape_only", Kind::Active, R"({"session":"S","requestId":"R","scopes":[]})",
                    true},
        PayloadCase{"active_bad_type", Kind::Active, R"({"session":1,"requestId":"R","scopes":[]})", false},
        PayloadCase{"cancelled", Kind::Cancelled, cancelled().dump(), true},
        PayloadCase{"cancelled_code_upper_case", Kind::Cancelled, with(cancelled(), "code", "Left").dump(),
                    false},
        PayloadCase{"cancelled_reason_of_241", Kind::Cancelled,
                    with(cancelled(), "reason", std::string(241, 'r')).dump(), false},
        PayloadCase{"cancelled_reason_with_line_feed", Kind::Cancelled,
                    with(cancelled(), "reason", "a\nb").dump(), false},
        PayloadCase{"ended", Kind::Ended, json{{"session", kId}, {"reason", "Helper left."}}.dump(), true},
        PayloadCase{"ended_bad_session", Kind::Ended, json{{"session", "s"}, {"reason", ""}}.dump(), false},
        PayloadCase{"error_without_optionals", Kind::Error, error().dump(), true},
        PayloadCase{"error_optionals_null", Kind::Error,
                    with(with(error(), "code", nullptr), "retryAfter", nullptr).dump(), true},
        PayloadCase{"error_as_array", Kind::Error, R"(["busy","mayday-limit",30,true])", true},
        PayloadCase{"error_retry_zero", Kind::Error, R"(["busy","mayday-limit",0,true])", true},
        // Unsigned values carry no sign, not even on zero.
        PayloadCase{"error_retry_minus_zero", Kind::Error, R"(["busy","mayday-limit",-0,true])", false},
        PayloadCase{"error_retry_at_limit", Kind::Error, with(error(), "retryAfter", 86400).dump(), true},
        PayloadCase{"error_retry_past_limit", Kind::Error, with(error(), "retryAfter", 86401).dump(), false},
        PayloadCase{"error_code_of_64", Kind::Error, with(error(), "code", std::string(64, 'c')).dump(),
                    true},
        PayloadCase{"error_code_of_65", Kind::Error, with(error(), "code", std::string(65, 'c')).dump(),
                    false},
        PayloadCase{"error_empty_message", Kind::Error, with(error(), "message", "").dump(), false},
        PayloadCase{"error_message_of_513", Kind::Error,
                    with(error(), "message", std::string(513, 'm')).dump(), false}),
    [](const auto& info) { return info.param.name; });

TEST(SessionAccess, AnInviteOrApprovalForASessionOfUnknownAccessIsRefused) {
  EXPECT_TRUE(accepted(Kind::Invite, with(invite(), "scopes", {"view"}).dump(), "view"));
  // An unknown access has no scopes to compare with. If that were treated as an empty list, the
  // empty scopes sent here would match it, so the access itself has to cause the refusal.
  EXPECT_FALSE(accepted(Kind::Invite, with(invite(), "scopes", json::array()).dump(), ""));
  EXPECT_FALSE(accepted(Kind::Approval, with(approval(), "scopes", json::array()).dump(), "admin"));
}

TEST(DecisionLine, IsCompactWithItsMembersInTheAgentsOrder) {
  // The members stand in name order: allow, approvalNonce, requestId, stage. The text ends at the
  // closing brace, without a line feed.
  EXPECT_EQ(decisionLine(true, kNonce, kId, "view").value(),
            std::string("HX_MAYDAY_DECISION {\"allow\":true,\"approvalNonce\":\"") + kNonce +
                "\",\"requestId\":\"" + kId + "\",\"stage\":\"view\"}");
  // With "false" and "control" in the same layout the line comes to 165 bytes: 19 for the marker
  // and its space, 146 for the JSON.
  EXPECT_LT(decisionLine(false, kNonce, kId, "control").value().size(), 200u);
  // An oversized nonce has to give an error instead of a line cut short.
  const auto tooLarge = decisionLine(false, std::string(1000, 'n'), kId, "control");
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error(), "the support approval response was too large");
}

}  // namespace
}  // namespace hx
