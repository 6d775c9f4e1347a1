// Quick Support invitations in memory, between the agent of the PC that is helped and the helper's page.
// The agent reaches its invitation with the secret it got when opening it, the helper with the join token.
// A helper's request goes: asking to view, then (on an invitation with control access, once viewing is
// allowed) asking to control, then a live session; the agent collects what happens as events.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace hx::devservice {

// The one helper the stand-in knows, whose account counts as verified.
inline constexpr const char* kDemoHelperEmail = "helper@halvex.test";

// Why a call was refused, with the HTTP status it is answered with.
struct Refusal {
  int status = 400;
  std::string message;
};
template <class T>
using RelayResult = std::expected<T, Refusal>;

struct IssuedInvite {
  std::string agentSecret;
  std::string code;
  std::string token;
  std::int64_t expiresAt = 0;  // Unix milliseconds
};

enum class RequestPhase { askingView, viewDenied, askingControl, active, withdrawn, closed, ended };

struct HelperRequest {
  std::string id;
  std::string nonce;
  bool askedControl = false;
  std::int64_t expiresAt = 0;  // Unix milliseconds, never after the invitation's
  RequestPhase phase = RequestPhase::askingView;
  std::optional<bool> viewAllowed;
  std::optional<bool> controlAllowed;
  std::string session;
  nlohmann::json scopes = nlohmann::json::array();  // the session's
  std::string endedBy;                              // "helper" or "halvex"
};

enum class InviteState { open, retired, revoked, finished };

struct InviteRecord {
  std::string access;
  std::string code;  // the six digits a helper may type instead of scanning the join link
  std::int64_t expiresAt = 0;
  InviteState state = InviteState::open;
  std::optional<HelperRequest> request;
  std::vector<nlohmann::json> events;  // for the agent, oldest first
};

class MaydayRelay {
 public:
  // The agent's side, by the invitation's secret; an unknown secret is refused with 401.
  RelayResult<IssuedInvite> open(const std::string& access);
  // Retires the invitation, closing any request or session on it, and opens another with the same access.
  RelayResult<IssuedInvite> rotate(const std::string& secret);
  RelayResult<void> revoke(const std::string& secret);
  // {"events": [{"kind", "payload"}, ...], "expired"}: the events after the first `after`, and whether the
  // invitation lapsed without being used.
  RelayResult<nlohmann::json> agentEvents(const std::string& secret, std::size_t after);
  // {"allow", "approvalNonce", "requestId", "stage"}: the answer of the person at the PC.
  RelayResult<void> decide(const std::string& secret, const nlohmann::json& decision);

  // The helper's side, by the join token; an unknown token is refused with 404.
  RelayResult<nlohmann::json> helperView(const std::string& token);
  RelayResult<void> ask(const std::string& token, bool control);
  RelayResult<void> withdraw(const std::string& token);
  RelayResult<void> leave(const std::string& token);

  // Whether the code belongs to an open invitation that has not run out, so a helper who typed it may join.
  bool isLiveCode(const std::string& code);

 private:
  // The lock is held in these.
  IssuedInvite issue(const std::string& access);
  RelayResult<InviteRecord*> bySecret(const std::string& secret);
  RelayResult<InviteRecord*> byToken(const std::string& token);
  void retire(const std::string& secret, InviteRecord& invite, InviteState state);

  std::mutex lock_;
  std::map<std::string, InviteRecord> invites_;       // by join token
  std::map<std::string, std::string> tokenOfSecret_;  // only the invitations their agent still holds
};

}  // namespace hx::devservice
