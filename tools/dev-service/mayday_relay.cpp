/*
 * Keeps support invitations in memory and carries each one from opening through a helper's request
 * to a session and its end. The agent's side reaches an invitation by its secret, the helper's
 * side by its token, and both work on the same record. The helper's steps are queued as events
 * that the agent polls for, while the helper polls a view of the current state. Each public method
 * holds lock_ while it touches the records. No timer runs: expiry is worked out from the clock
 * whenever a record is read, so a stored state or phase can be out of date by itself.
 */
#include "mayday_relay.h"

#include <algorithm>
#include <chrono>

#include "password_hash.h"
#include "random_tokens.h"

namespace hx::devservice {

using nlohmann::json;

namespace {

constexpr std::int64_t kInviteLifetimeMs = 10 * 60 * 1000;
constexpr std::int64_t kRequestLifetimeMs = 5 * 60 * 1000;

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Anything other than "control" gives viewing only. open refuses other words before an invitation
// is made, so no misspelt access gets this far.
json scopesOf(const std::string& access) {
  return access == "control" ? json{"view", "control"} : json{"view"};
}

json agentEvent(const char* kind, json payload) {
  return json{{"kind", kind}, {"payload", std::move(payload)}};
}

// Used for both stages. The id, nonce and expiry stay the same from the view question to the
// control question; only the stage differs, and decide checks it against the request's phase.
json approvalEvent(const InviteRecord& invite, const HelperRequest& request, const char* stage) {
  return agentEvent("approval", json{{"requestId", request.id},
                                     {"approvalNonce", request.nonce},
                                     {"stage", stage},
                                     {"helper", {{"email", kDemoHelperEmail}, {"verified", true}}},
                                     {"scopes", scopesOf(invite.access)},
                                     {"expiresAt", request.expiresAt}});
}

// A request whose time is up keeps its asking phase, so the phase alone doesn't show that it is
// waiting. At exactly expiresAt it no longer is.
bool waitingForDecision(const HelperRequest& request, std::int64_t now) {
  return now < request.expiresAt &&
         (request.phase == RequestPhase::askingView || request.phase == RequestPhase::askingControl);
}

bool inSession(const InviteRecord& invite) {
  return invite.request && invite.request->phase == RequestPhase::active;
}

// An open invitation whose time ran out before a session started on it.
bool lapsed(const InviteRecord& invite, std::int64_t now) {
  return invite.state == InviteState::open && now >= invite.expiresAt && !inSession(invite);
}

// The invitation must already hold a request, since it is dereferenced unchecked. Once the phase
// is active, lapsed no longer applies, so a session may run on past the invitation's ten minutes.
void startSession(InviteRecord& invite, json scopes) {
  HelperRequest& request = *invite.request;
  request.phase = RequestPhase::active;
  request.session = randomUuid();
  request.scopes = scopes;
  invite.events.push_back(agentEvent(
      "active", json{{"session", request.session}, {"requestId", request.id}, {"scopes", scopes}}));
}

// Whether a helper may ask on the invitation at all.
RelayResult<void> openForRequests(const InviteRecord& invite, std::int64_t now) {
  // The stored state is looked at before the clock, so an invitation that was replaced and has
  // also run out is reported as replaced, which tells the helper that a newer link exists.
  switch (invite.state) {
    case InviteState::retired:
      return std::unexpected(
          Refusal{410, "This invitation was replaced by a newer one. Ask the person for the new link."});
    case InviteState::revoked:
      return std::unexpected(
          Refusal{410, "The person stopped Quick Support. This invitation no longer works."});
    case InviteState::finished:
      return std::unexpected(Refusal{
          410, "This invitation was used for a session that has ended. Ask the person for a new link."});
    case InviteState::open:
      break;
  }
  if (lapsed(invite, now))
    return std::unexpected(Refusal{410, "This invitation has expired. Ask the person for a new link."});
  return {};
}

std::string phaseName(const HelperRequest& request, std::int64_t now) {
  switch (request.phase) {
    case RequestPhase::askingView:
      // "expired" exists only in this answer and is never stored as a phase.
      return now < request.expiresAt ? "asking-view" : "expired";
    case RequestPhase::askingControl:
      return now < request.expiresAt ? "asking-control" : "expired";
    case RequestPhase::viewDenied:
      return "view-denied";
    case RequestPhase::active:
      return "active";
    case RequestPhase::withdrawn:
      return "withdrawn";
    case RequestPhase::closed:
      return "closed";
    case RequestPhase::ended:
      return "ended";
  }
  return "";
}

// Null tells the helper's page that the question is still undecided, as distinct from a refusal,
// which is false.
json optionalFlag(const std::optional<bool>& flag) {
  return flag ? json(*flag) : json(nullptr);
}

}  // namespace

// Takes no lock; open and rotate call it with lock_ held. The two entries belong together:
// bySecret goes from secret to token to record, and relies on the record being there.
IssuedInvite MaydayRelay::issue(const std::string& access) {
  IssuedInvite issued{randomHex(32), randomInviteCode(), randomToken(), nowMs() + kInviteLifetimeMs};
  invites_[issued.token] =
      InviteRecord{access, issued.code, issued.expiresAt, InviteState::open, std::nullopt, {}};
  tokenOfSecret_[issued.agentSecret] = issued.token;
  return issued;
}

// The pointer leads into invites_, so it may be used only while the caller holds lock_. A secret
// that was rotated or revoked is gone from the map and gets the same 401 as one that never
// existed.
RelayResult<InviteRecord*> MaydayRelay::bySecret(const std::string& secret) {
  const auto found = tokenOfSecret_.find(secret);
  if (found == tokenOfSecret_.end())
    return std::unexpected(Refusal{401, "unknown invitation"});
  return &invites_.at(found->second);
}

RelayResult<InviteRecord*> MaydayRelay::byToken(const std::string& token) {
  const auto found = invites_.find(token);
  if (found == invites_.end())
    return std::unexpected(Refusal{404, "This invitation link isn't valid. Ask the person for a new one."});
  return &found->second;
}

// Only the secret is erased. The record stays under its token, so a helper with the old link
// learns why it stopped working instead of getting a 404. An invitation already finished keeps
// that state. No event is queued, because without the secret the agent couldn't fetch it.
void MaydayRelay::retire(const std::string& secret, InviteRecord& invite, InviteState state) {
  if (invite.state == InviteState::open)
    invite.state = state;
  if (invite.request) {
    HelperRequest& request = *invite.request;
    if (request.phase == RequestPhase::active) {
      request.phase = RequestPhase::ended;
      request.endedBy = "halvex";
    } else if (waitingForDecision(request, nowMs())) {
      request.phase = RequestPhase::closed;
    }
  }
  tokenOfSecret_.erase(secret);
}

RelayResult<IssuedInvite> MaydayRelay::open(const std::string& access) {
  if (access != "view" && access != "control")
    return std::unexpected(Refusal{400, "access must be \"view\" or \"control\""});
  std::lock_guard guard(lock_);
  return issue(access);
}

RelayResult<IssuedInvite> MaydayRelay::rotate(const std::string& secret) {
  std::lock_guard guard(lock_);
  auto invite = bySecret(secret);
  if (!invite)
    return std::unexpected(invite.error());
  // The new invitation offers the same access as the old one, but has its own secret, code, token
  // and full ten minutes.
  const std::string access = (*invite)->access;
  retire(secret, **invite, InviteState::retired);
  return issue(access);
}

RelayResult<void> MaydayRelay::revoke(const std::string& secret) {
  std::lock_guard guard(lock_);
  auto invite = bySecret(secret);
  if (!invite)
    return std::unexpected(invite.error());
  retire(secret, **invite, InviteState::revoked);
  return {};
}

RelayResult<json> MaydayRelay::agentEvents(const std::string& secret, std::size_t after) {
  std::lock_guard guard(lock_);
  auto invite = bySecret(secret);
  if (!invite)
    return std::unexpected(invite.error());
  const auto& events = (*invite)->events;
  json list = json::array();
  // after is the number of events the agent already has: with 3 stored, after=1 returns the second
  // and third. A larger number is cut to the size and gives an empty list. Reading removes
  // nothing, so a lost answer can be fetched again.
  for (std::size_t i = std::min(after, events.size()); i < events.size(); ++i)
    list.push_back(events[i]);
  return json{{"events", list}, {"expired", lapsed(**invite, nowMs())}};
}

RelayResult<void> MaydayRelay::decide(const std::string& secret, const json& decision) {
  const auto isText = [&decision](const char* name) {
    return decision.contains(name) && decision[name].is_string();
  };
  // Presence is tested before type because reading a missing member of a const JSON object is
  // undefined behaviour. A body that isn't an object fails the first test and also gets the 400.
  if (!decision.contains("allow") || !decision["allow"].is_boolean() || !isText("approvalNonce") ||
      !isText("requestId") || !isText("stage") ||
      (decision["stage"] != "view" && decision["stage"] != "control"))
    return std::unexpected(
        Refusal{400, "a decision needs allow, approvalNonce, requestId and a stage of view or control"});
  std::lock_guard guard(lock_);
  auto found = bySecret(secret);
  if (!found)
    return std::unexpected(found.error());
  InviteRecord& invite = **found;
  const std::string stage = decision["stage"].get<std::string>();
  const RequestPhase expected = stage == "control" ? RequestPhase::askingControl : RequestPhase::askingView;
  // The id and nonce tie the decision to one request, and the phase ties it to one stage. A late
  // answer to a withdrawn or replaced request, or a view decision sent twice, gets 409 and changes
  // nothing.
  if (!invite.request || invite.request->id != decision["requestId"].get<std::string>() ||
      invite.request->nonce != decision["approvalNonce"].get<std::string>() ||
      invite.request->phase != expected || !waitingForDecision(*invite.request, nowMs()))
    return std::unexpected(Refusal{409, "that request is no longer waiting for a decision"});
  HelperRequest& request = *invite.request;
  const bool allow = decision["allow"].get<bool>();
  // Refusing control still starts a session, with viewing only, because viewing was allowed in the
  // stage before. Refusing the view starts none, but leaves the invitation open, so the helper may
  // ask again.
  if (stage == "control") {
    request.controlAllowed = allow;
    startSession(invite, allow ? json{"view", "control"} : json{"view"});
  } else if (!allow) {
    request.viewAllowed = false;
    request.phase = RequestPhase::viewDenied;
  } else if (invite.access == "control") {
    // On an invitation that offers control, the person decides on control for every session.
    request.viewAllowed = true;
    // The request's expiry isn't extended, so both decisions have to fit into the one period that
    // began when the helper asked.
    request.phase = RequestPhase::askingControl;
    invite.events.push_back(approvalEvent(invite, request, "control"));
  } else {
    request.viewAllowed = true;
    startSession(invite, json{"view"});
  }
  return {};
}

RelayResult<json> MaydayRelay::helperView(const std::string& token) {
  std::lock_guard guard(lock_);
  auto found = byToken(token);
  if (!found)
    return std::unexpected(found.error());
  const InviteRecord& invite = **found;
  const std::int64_t now = nowMs();
  // Indexed by the number of the InviteState value, so the names must stay in the order of that
  // enum.
  static constexpr const char* kStateNames[] = {"open", "retired", "revoked", "finished"};
  json view{{"helper", {{"email", kDemoHelperEmail}, {"verified", true}}},
            {"invite",
             {{"access", invite.access},
              {"state", lapsed(invite, now) ? "expired" : kStateNames[static_cast<int>(invite.state)]}}},
            {"request", nullptr}};
  if (invite.request) {
    const HelperRequest& request = *invite.request;
    view["request"] = json{{"asked", request.askedControl ? "control" : "view"},
                           {"phase", phaseName(request, now)},
                           {"viewAllowed", optionalFlag(request.viewAllowed)},
                           {"controlAllowed", optionalFlag(request.controlAllowed)},
                           {"scopes", request.scopes},
                           {"endedBy", request.endedBy}};
  }
  return view;
}

RelayResult<void> MaydayRelay::ask(const std::string& token, bool control) {
  std::lock_guard guard(lock_);
  auto found = byToken(token);
  if (!found)
    return std::unexpected(found.error());
  InviteRecord& invite = **found;
  const std::int64_t now = nowMs();
  if (auto usable = openForRequests(invite, now); !usable)
    return usable;
  if (control && invite.access != "control")
    return std::unexpected(Refusal{409, "This invitation offers viewing only; control isn't offered."});
  // Only a waiting request or a running session blocks a new one. A request that was denied,
  // withdrawn or timed out is overwritten below, and its id and nonce stop working with it.
  if (invite.request && (waitingForDecision(*invite.request, now) || inSession(invite)))
    return std::unexpected(Refusal{409, "Your request is already in progress."});
  HelperRequest request;
  request.id = randomUuid();
  request.nonce = randomToken();
  request.askedControl = control;
  // A request can't outlast its invitation: asked in minute 2 it runs to minute 7, but asked in
  // minute 7 it ends at minute 10, not 12.
  request.expiresAt = std::min(invite.expiresAt, now + kRequestLifetimeMs);
  invite.request = request;
  // The first question is about viewing even when the helper asked for control. Whether control is
  // asked about next depends on the invitation's access, not on askedControl.
  invite.events.push_back(approvalEvent(invite, request, "view"));
  return {};
}

RelayResult<void> MaydayRelay::withdraw(const std::string& token) {
  std::lock_guard guard(lock_);
  auto found = byToken(token);
  if (!found)
    return std::unexpected(found.error());
  InviteRecord& invite = **found;
  if (!invite.request || !waitingForDecision(*invite.request, nowMs()))
    return std::unexpected(Refusal{409, "There is no request waiting to withdraw."});
  // The invitation itself stays open, so the helper may ask again until it expires.
  invite.request->phase = RequestPhase::withdrawn;
  invite.events.push_back(agentEvent("cancelled", json{{"requestId", invite.request->id},
                                                       {"approvalNonce", invite.request->nonce},
                                                       {"code", "helper-withdrew"},
                                                       {"reason", "The helper withdrew the request"}}));
  return {};
}

RelayResult<void> MaydayRelay::leave(const std::string& token) {
  std::lock_guard guard(lock_);
  auto found = byToken(token);
  if (!found)
    return std::unexpected(found.error());
  InviteRecord& invite = **found;
  if (!inSession(invite))
    return std::unexpected(Refusal{409, "There is no session to leave."});
  invite.request->phase = RequestPhase::ended;
  invite.request->endedBy = "helper";
  // An invitation serves one session: once finished, ask refuses it and its code is no longer
  // live. The agent's secret still works, so the agent can read this event and rotate to a new
  // invitation.
  invite.state = InviteState::finished;
  invite.events.push_back(agentEvent(
      "ended", json{{"session", invite.request->session}, {"reason", "The helper left the session"}}));
  return {};
}

// Searches every record, because they are keyed by token and not by code. A code stays live during
// a session even after the ten minutes are over, since lapsed leaves running sessions out.
bool MaydayRelay::isLiveCode(const std::string& code) {
  std::lock_guard guard(lock_);
  const std::int64_t now = nowMs();
  return std::ranges::any_of(invites_, [&](const auto& entry) {
    const InviteRecord& invite = entry.second;
    return invite.code == code && invite.state == InviteState::open && !lapsed(invite, now);
  });
}

}  // namespace hx::devservice
