// The JSON payloads of the support process's event lines, read strictly: exactly one JSON value, every
// listed member present once (optional ones may be absent or null) and nothing else, exact types, or the
// same values as an array in the listed order. Each parser gives nothing for a malformed payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

struct MaydayInviteBridge {
  std::string code;
  std::string joinUrl;
  std::uint64_t expiresAt = 0;
  std::vector<std::string> scopes;
};

struct MaydayHelperBridge {
  std::string email;
  bool verified = false;
};

struct MaydayApprovalBridge {
  std::string requestId;
  std::string approvalNonce;
  std::string stage;
  MaydayHelperBridge helper;
  std::vector<std::string> scopes;
  std::uint64_t expiresAt = 0;
};

struct MaydayActiveBridge {
  std::string session;
  std::string requestId;
  std::vector<std::string> scopes;
};

struct MaydayCancelledBridge {
  std::string requestId;
  std::string approvalNonce;
  std::string code;
  std::string reason;
};

struct MaydayEndedBridge {
  std::string session;
  std::string reason;
};

struct MaydayErrorBridge {
  std::string message;
  std::optional<std::string> code;
  std::optional<std::uint64_t> retryAfter;
  bool inviteActive = false;
};

inline constexpr std::uint64_t kMaxRetryAfterSeconds = 86400;

// `access` is the access the session was started with; `nowMs` the local clock in milliseconds. Every value
// is checked, including the join link and an expiry that must be later than now.
std::optional<MaydayInviteBridge> parseInvitePayload(std::string_view json, std::string_view access,
                                                     std::uint64_t nowMs);
std::optional<MaydayApprovalBridge> parseApprovalPayload(std::string_view json, std::string_view access,
                                                         std::uint64_t nowMs);
// Only the shape is checked: identifiers and scopes that do not fit are a quiet drop, decided by the state.
std::optional<MaydayActiveBridge> parseActivePayload(std::string_view json);
std::optional<MaydayCancelledBridge> parseCancelledPayload(std::string_view json);
std::optional<MaydayEndedBridge> parseEndedPayload(std::string_view json);
std::optional<MaydayErrorBridge> parseErrorPayload(std::string_view json);

}  // namespace hx
