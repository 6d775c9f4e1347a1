// The Quick Support state: where the current support attempt stands, what the page may show, and which
// approval the local user may answer. One record behind the state lock, shared by the process record, the
// support reader and the status requests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/invite_picture.h"

namespace hx {

struct MaydayInvite {
  std::string code;
  std::string joinUrl;
  std::string qrSvg;
  std::uint64_t expiresAt = 0;
};

struct MaydayPendingApproval {
  std::string requestId;
  std::string approvalNonce;
  std::string stage;
  std::string helperEmail;
  bool helperVerified = false;
  std::vector<std::string> scopes;
  std::uint64_t expiresAt = 0;
  std::uint64_t generation = 0;  // the state's generation when the request arrived
};

enum class ControlDecision { Undecided, Declined, Allowed };

// The request being authorised, from its first approval until its session starts or it is withdrawn.
struct MaydayAuthorization {
  std::string requestId;
  std::string approvalNonce;
  std::string helperEmail;
  bool helperVerified = false;
  std::vector<std::string> scopes;
  std::uint64_t expiresAt = 0;
  std::string step;  // "view", then "control" for a control session, then "active"
  bool viewAllowed = false;
  ControlDecision controlDecision = ControlDecision::Undecided;
};

// The value-initialised record is the Idle state.
struct MaydayState {
  std::string phase;
  std::string access;
  // The invitation on screen; filled only by applyInvite.
  std::string code;
  std::string joinUrl;
  std::string qrSvg;
  std::uint64_t expiresAt = 0;
  std::string message;
  // The last confirmed invitation, kept through a rotation so that a refused rotation can restore it.
  std::optional<MaydayInvite> invite;
  std::optional<MaydayPendingApproval> pendingApproval;
  std::optional<MaydayAuthorization> authorization;
  std::optional<std::string> session;
  std::optional<std::string> activeRequestId;
  std::string activeHelper;
  bool activeHelperVerified = false;
  std::vector<std::string> activeScopes;
  std::uint64_t generation = 0;
  bool running = false;
  bool rotating = false;
  bool stopping = false;
  bool revoked = false;
  bool resumeUnattended = false;
  // Invitations matching retiredDigest, or every invitation while it is none, are not shown.
  bool retireActive = false;
  std::optional<JoinUrlDigest> retiredDigest;
};

// The state lock guards the record; it is never held while another lock is taken.
struct SharedMaydayState {
  std::mutex lock;
  MaydayState state;
  // Signalled by the support reader after each change it makes. A question for the local user arrives
  // only that way, so whoever waits for one sleeps on this instead of reading the state on a period.
  std::condition_variable readerChanged;
};

inline constexpr std::string_view kMalformedMessage =
    "The support process returned an invalid invitation. Quick Support is paused.";

// The building blocks every change is made of; each runs under the state lock.
void clearHelper(MaydayState& state);
void clearCredentials(MaydayState& state);
void markMalformed(MaydayState& state);
void markError(MaydayState& state, std::string_view text);
void applyInvite(MaydayState& state, const MaydayInvite& invite);

// What the page sees. Everything that decides consent (the authorization, the session, the generation
// outside the pending request, the retired link) stays on this side.
nlohmann::json statusObject(const MaydayState& state);

}  // namespace hx
