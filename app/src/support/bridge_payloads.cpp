/*
 * Turns the JSON text of six support events into typed records, or into nothing. The parsers share
 * one path: the text becomes a single JSON value, readRecord lays its members out by position, and
 * the take overloads copy each position into a field of exactly that type. All but the active
 * parser then check the values as well. Position is the only link between a member table and the
 * take calls below it, so the two have to be changed together. No state is kept between calls.
 */
#include "support/bridge_payloads.h"

#include <array>
#include <nlohmann/json.hpp>
#include <span>

#include "common/strict_json.h"
#include "support/invite_picture.h"
#include "support/value_formats.h"

namespace hx {

namespace {

using nlohmann::json;

// One row of a parser's table; its place there is also its place in the array form of the record.
struct Member {
  std::string_view name;
  bool optional = false;
};

// The record's values in the order of `members`: from an object that holds every required member and no
// other, or from an array of exactly as many values. An optional member that is absent or null is nullptr.
template <std::size_t N>
std::optional<std::array<const json*, N>> readRecord(const json& value,
                                                     const std::array<Member, N>& members) {
  // These point into `value`, which therefore has to outlive the result; the parsers keep it in a
  // local until the fields are copied out.
  std::array<const json*, N> values{};
  if (value.is_array()) {
    if (value.size() != N)
      return std::nullopt;
    for (std::size_t i = 0; i < N; ++i)
      values[i] = &value[i];
  } else if (value.is_object()) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < N; ++i) {
      const auto member = value.find(members[i].name);
      if (member != value.end()) {
        values[i] = &*member;
        ++found;
      }
    }
    // Only listed members were counted, so a surplus shows as a difference: email, verified and a
    // third member give 2 found against a size of 3.
    if (found != value.size())
      return std::nullopt;  // a member the record does not list
  } else {
    return std::nullopt;
  }
  // Both forms meet here. A null in an optional place becomes nullptr, just like an absent member,
  // while a null in a required place stays a pointer to a JSON null, which the take overloads
  // refuse by its type.
  for (std::size_t i = 0; i < N; ++i) {
    if (values[i] != nullptr && values[i]->is_null() && members[i].optional)
      values[i] = nullptr;
    else if (values[i] == nullptr && !members[i].optional)
      return std::nullopt;
  }
  return values;
}

// The take overloads need a non-null pointer, which readRecord guarantees for required places.
// They convert nothing: the number 1 is not taken for true, nor the string "5" for 5.
bool take(const json* value, std::string& out) {
  if (!value->is_string())
    return false;
  out = value->get<std::string>();
  return true;
}

bool take(const json* value, bool& out) {
  if (!value->is_boolean())
    return false;
  out = value->get<bool>();
  return true;
}

// Unsigned integers only: the reader keeps every number written with a sign, "-0" too, as a signed one,
// and a fraction, an exponent or a value past 2^64 - 1 as a float.
bool take(const json* value, std::uint64_t& out) {
  if (!value->is_number_unsigned())
    return false;
  out = value->get<std::uint64_t>();
  return true;
}

// Stops at the first element that is not a string, with the earlier ones already in `out`, so the
// record must be dropped on false, as the parsers do.
bool take(const json* value, std::vector<std::string>& out) {
  if (!value->is_array())
    return false;
  out.clear();
  for (const auto& element : *value) {
    if (!element.is_string())
      return false;
    out.push_back(element.get<std::string>());
  }
  return true;
}

// An absent or null member succeeds and leaves `out` as it was. emplace() runs before the type
// check, so after a false return `out` holds a value all the same and must not be read as absent.
template <class T>
bool takeOptional(const json* value, std::optional<T>& out) {
  if (value == nullptr)
    return true;
  return take(value, out.emplace());
}

// The helper is a record inside the approval and is read by the same rules, so it too may be an
// object or an array of two values.
bool takeHelper(const json* value, MaydayHelperBridge& out) {
  static constexpr std::array<Member, 2> kMembers{{{"email"}, {"verified"}}};
  const auto values = readRecord(*value, kMembers);
  return values && take((*values)[0], out.email) && take((*values)[1], out.verified);
}

bool isSessionAccess(std::string_view access) {
  return access == "view" || access == "control";
}

}  // namespace

std::optional<MaydayInviteBridge> parseInvitePayload(std::string_view text, std::string_view access,
                                                     std::uint64_t nowMs) {
  static constexpr std::array<Member, 4> kMembers{{{"code"}, {"joinUrl"}, {"expiresAt"}, {"scopes"}}};
  const auto value = parseJsonText(text);
  if (!value)
    return std::nullopt;
  const auto values = readRecord(*value, kMembers);
  MaydayInviteBridge invite;
  // `values` has to be tested first, since its positions may be read only when it holds something.
  if (!values || !take((*values)[0], invite.code) || !take((*values)[1], invite.joinUrl) ||
      !take((*values)[2], invite.expiresAt) || !take((*values)[3], invite.scopes))
    return std::nullopt;
  // The access is tested first, so scopesForAccess is asked only about "view" or "control". An
  // expiry equal to the clock is already over: with nowMs 1000, 1000 is refused and 1001 passes.
  if (!isSessionAccess(access) || invite.scopes != scopesForAccess(access) || !isInviteCode(invite.code) ||
      invite.expiresAt <= nowMs || !validJoinUrl(invite.joinUrl))
    return std::nullopt;
  return invite;
}

std::optional<MaydayApprovalBridge> parseApprovalPayload(std::string_view text, std::string_view access,
                                                         std::uint64_t nowMs) {
  static constexpr std::array<Member, 6> kMembers{
      {{"requestId"}, {"approvalNonce"}, {"stage"}, {"helper"}, {"scopes"}, {"expiresAt"}}};
  const auto value = parseJsonText(text);
  if (!value)
    return std::nullopt;
  const auto values = readRecord(*value, kMembers);
  MaydayApprovalBridge approval;
  if (!values || !take((*values)[0], approval.requestId) || !take((*values)[1], approval.approvalNonce) ||
      !take((*values)[2], approval.stage) || !takeHelper((*values)[3], approval.helper) ||
      !take((*values)[4], approval.scopes) || !take((*values)[5], approval.expiresAt))
    return std::nullopt;
  // The scopes must be those of the session's access, but the stage is checked on its own: a
  // "view" stage passes under "control" access if the scopes are the ones for control.
  if (!isSessionAccess(access) || !isIdentifier(approval.requestId) || !isNonce(approval.approvalNonce) ||
      (approval.stage != "view" && approval.stage != "control") || !isHelperEmail(approval.helper.email) ||
      approval.scopes != scopesForAccess(access) || approval.expiresAt <= nowMs)
    return std::nullopt;
  return approval;
}

// An empty string passes here as session or requestId, so whoever needs a well-formed one has to
// check it.
std::optional<MaydayActiveBridge> parseActivePayload(std::string_view text) {
  static constexpr std::array<Member, 3> kMembers{{{"session"}, {"requestId"}, {"scopes"}}};
  const auto value = parseJsonText(text);
  if (!value)
    return std::nullopt;
  const auto values = readRecord(*value, kMembers);
  MaydayActiveBridge active;
  if (!values || !take((*values)[0], active.session) || !take((*values)[1], active.requestId) ||
      !take((*values)[2], active.scopes))
    return std::nullopt;
  return active;
}

std::optional<MaydayCancelledBridge> parseCancelledPayload(std::string_view text) {
  static constexpr std::array<Member, 4> kMembers{{{"requestId"}, {"approvalNonce"}, {"code"}, {"reason"}}};
  const auto value = parseJsonText(text);
  if (!value)
    return std::nullopt;
  const auto values = readRecord(*value, kMembers);
  MaydayCancelledBridge cancelled;
  if (!values || !take((*values)[0], cancelled.requestId) || !take((*values)[1], cancelled.approvalNonce) ||
      !take((*values)[2], cancelled.code) || !take((*values)[3], cancelled.reason))
    return std::nullopt;
  // Format alone is judged here; whether the request is the one now pending is left to the caller.
  if (!isIdentifier(cancelled.requestId) || !isNonce(cancelled.approvalNonce) ||
      !isCancelCode(cancelled.code) || !isReason(cancelled.reason))
    return std::nullopt;
  return cancelled;
}

std::optional<MaydayEndedBridge> parseEndedPayload(std::string_view text) {
  static constexpr std::array<Member, 2> kMembers{{{"session"}, {"reason"}}};
  const auto value = parseJsonText(text);
  if (!value)
    return std::nullopt;
  const auto values = readRecord(*value, kMembers);
  MaydayEndedBridge ended;
  if (!values || !take((*values)[0], ended.session) || !take((*values)[1], ended.reason))
    return std::nullopt;
  if (!isIdentifier(ended.session) || !isReason(ended.reason))
    return std::nullopt;
  return ended;
}

std::optional<MaydayErrorBridge> parseErrorPayload(std::string_view text) {
  // The two optional members may be missing from an object, but an array still needs all four
  // places, with null for what is left out, as in ["text", null, null, false].
  static constexpr std::array<Member, 4> kMembers{
      {{"message"}, {"code", true}, {"retryAfter", true}, {"inviteActive"}}};
  const auto value = parseJsonText(text);
  if (!value)
    return std::nullopt;
  const auto values = readRecord(*value, kMembers);
  MaydayErrorBridge error;
  if (!values || !take((*values)[0], error.message) || !takeOptional((*values)[1], error.code) ||
      !takeOptional((*values)[2], error.retryAfter) || !take((*values)[3], error.inviteActive))
    return std::nullopt;
  // Both limits are inclusive: a code of 64 bytes and a wait of 86400 seconds pass, 65 and 86401
  // do not.
  if (!isErrorMessage(error.message) || (error.code && error.code->size() > 64) ||
      (error.retryAfter && *error.retryAfter > kMaxRetryAfterSeconds))
    return std::nullopt;
  return error;
}

}  // namespace hx
