/*
 * Moves the Quick Support record from phase to phase as lines arrive from the support process. A
 * line is matched to a kind and its payload, if it has one, is parsed: one that does not parse
 * marks the record malformed, while one that parses but belongs to another request or session is
 * ignored. The usual path is invitation, view approval, control approval if asked for, active
 * session, end; between approvals, respondMayday advances the authorization. Nothing here locks or
 * starts the agent: the caller holds the state lock and acts on the returned value.
 */
#include "support/support_events.h"

#include <algorithm>
#include <limits>

#include "common/unicode_space.h"
#include "support/bridge_payloads.h"
#include "support/event_line_match.h"
#include "support/value_formats.h"

namespace hx {

namespace {

// Both values must agree, so a known id with a new nonce counts as a different request.
bool sameRequest(const MaydayAuthorization& authorization, std::string_view requestId,
                 std::string_view approvalNonce) {
  return authorization.requestId == requestId && authorization.approvalNonce == approvalNonce;
}

// Leaves resumeUnattended untouched, because the reader consumes that mark right after this.
// Setting revoked makes later approval and invitation lines do nothing and lets applyChannelEnd
// keep this message.
void applyRevoked(MaydayState& state) {
  clearHelper(state);
  clearCredentials(state);
  state.invite.reset();
  state.running = false;
  state.phase = "stopped";
  state.message = "Quick Support stopped. The invitation has been revoked.";
  state.rotating = false;
  state.stopping = false;
  state.revoked = true;
  state.retireActive = false;
  state.retiredDigest.reset();
}

void applyReconnecting(MaydayState& state) {
  // An existing digest is kept, so the link a helper used is not forgotten. retireActive is not
  // changed either: a link that was merely on screen may return once the process sends it again,
  // while a block already in force stays.
  if (!state.retiredDigest)
    state.retiredDigest = digestOf(state.joinUrl);
  clearHelper(state);
  clearCredentials(state);
  state.invite.reset();
  state.phase = "reconnecting";
  state.message = "Connection interrupted — confirming the invitation before showing it again…";
  state.rotating = false;
}

// False when the view request is one the state already knows, or does not fit the shown invitation.
bool acceptsViewRequest(const MaydayState& state, const MaydayApprovalBridge& event) {
  if (state.joinUrl.empty())
    return false;
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  // Caps the sum so that it cannot wrap round to a small number. With an invitation expiring at
  // 5000, a request expiring at 6000 is accepted and one at 6001 is not.
  const std::uint64_t latest = state.expiresAt > kLargest - 1000 ? kLargest : state.expiresAt + 1000;
  if (event.expiresAt > latest)
    return false;
  // A repeat of a request whose viewing was already allowed would otherwise reset the
  // authorization to "view" and ask the user again.
  if (const auto& known = state.authorization; known &&
                                               sameRequest(*known, event.requestId, event.approvalNonce) &&
                                               (known->step != "view" || known->viewAllowed))
    return false;
  // A repeat of the approval on screen changes nothing. The same id with a new nonce passes and
  // replaces it, after which an answer carrying the old nonce is refused by decisionRefusal.
  if (const auto& pending = state.pendingApproval; pending && pending->requestId == event.requestId &&
                                                   pending->approvalNonce == event.approvalNonce &&
                                                   pending->stage == "view")
    return false;
  return true;
}

// Control is asked for only by the helper whose viewing was allowed, for exactly the same request.
bool acceptsControlRequest(const MaydayState& state, const MaydayApprovalBridge& event) {
  const auto& known = state.authorization;
  // Once control is answered, the step is "active" and a repeat is turned down. While the question
  // is still open, a repeat passes and only rebuilds the same pending approval.
  return known && sameRequest(*known, event.requestId, event.approvalNonce) &&
         known->helperEmail == event.helper.email && known->helperVerified == event.helper.verified &&
         known->scopes == event.scopes && known->expiresAt == event.expiresAt && known->viewAllowed &&
         known->controlDecision == ControlDecision::Undecided && known->step == "control" &&
         state.access == "control";
}

void applyApproval(MaydayState& state, std::string_view payload, std::uint64_t nowMs) {
  // Checked before parsing, so that even a malformed payload cannot disturb a stop in progress or
  // a revoked state.
  if (state.stopping || state.revoked)
    return;
  const auto event = parseApprovalPayload(payload, state.access, nowMs);
  if (!event) {
    markMalformed(state);
    return;
  }
  if (event->stage == "view") {
    if (!acceptsViewRequest(state, *event))
      return;
    // Replaces any earlier authorization and starts with viewing not allowed and control
    // undecided. A control request keeps the existing record, since that holds the permission to
    // view.
    state.authorization = MaydayAuthorization{.requestId = event->requestId,
                                              .approvalNonce = event->approvalNonce,
                                              .helperEmail = event->helper.email,
                                              .helperVerified = event->helper.verified,
                                              .scopes = event->scopes,
                                              .expiresAt = event->expiresAt,
                                              .step = "view"};
  } else if (!acceptsControlRequest(state, *event)) {
    return;
  }
  // The generation comes from the state, not from the payload. The page hands it back with the
  // answer, where decisionRefusal compares it.
  state.pendingApproval = MaydayPendingApproval{.requestId = event->requestId,
                                                .approvalNonce = event->approvalNonce,
                                                .stage = event->stage,
                                                .helperEmail = event->helper.email,
                                                .helperVerified = event->helper.verified,
                                                .scopes = event->scopes,
                                                .expiresAt = event->expiresAt,
                                                .generation = state.generation};
  state.phase = "approval-" + event->stage;
  state.message = event->stage == "view" ? "A signed-in helper is waiting for your permission to view."
                                         : "Viewing is approved. Choose separately whether to allow control.";
}

void applyActive(MaydayState& state, std::string_view payload) {
  const auto event = parseActivePayload(payload);
  if (!event) {
    markMalformed(state);
    return;
  }
  const auto& known = state.authorization;
  // A session starts only with what the user granted. If control was declined, or never asked for,
  // the scopes must equal those of view access; a line claiming control's scopes is ignored.
  if (!known || !isIdentifier(event->session) || !isIdentifier(event->requestId) ||
      event->requestId != known->requestId || !known->viewAllowed || known->step != "active" ||
      event->scopes !=
          scopesForAccess(known->controlDecision == ControlDecision::Allowed ? "control" : "view"))
    return;
  // A copy, because known refers into the authorization that is reset below, while the helper's
  // address is still needed for the message.
  const MaydayAuthorization granted = *known;
  state.pendingApproval.reset();
  // The link a helper has used is never shown again, even if the agent sends it once more.
  state.retiredDigest = digestOf(state.joinUrl);
  // False when no digest could be made, since a block without a digest would hide every later
  // invitation.
  state.retireActive = state.retiredDigest.has_value();
  clearCredentials(state);
  state.invite.reset();
  state.session = event->session;
  state.activeRequestId = event->requestId;
  state.activeHelper = granted.helperEmail;
  state.activeHelperVerified = granted.helperVerified;
  state.activeScopes = event->scopes;
  state.authorization.reset();
  state.phase = "active";
  const bool control = std::ranges::find(event->scopes, "control") != event->scopes.end();
  state.message = granted.helperEmail +
                  (control ? " is viewing and can control this PC." : " is viewing this PC (view only).");
}

void applyCancelled(MaydayState& state, std::string_view payload) {
  const auto event = parseCancelledPayload(payload);
  if (!event) {
    markMalformed(state);
    return;
  }
  // After the user denies viewing there is no authorization left, so a cancellation that follows
  // does not overwrite "Viewing denied."
  if (!state.authorization || !sameRequest(*state.authorization, event->requestId, event->approvalNonce))
    return;
  // Only the request goes; the link and code stay for another helper.
  state.pendingApproval.reset();
  state.authorization.reset();
  state.phase = "ready";
  state.message =
      isBlank(event->reason) ? "Invite ready for another helper." : event->reason + " — invite still ready.";
}

void applyEnded(MaydayState& state, std::string_view payload) {
  const auto event = parseEndedPayload(payload);
  if (!event) {
    markMalformed(state);
    return;
  }
  // The end of a session other than the current one must not clear the current helper.
  if (!state.session || *state.session != event->session)
    return;
  state.session.reset();
  state.activeRequestId.reset();
  state.activeHelper.clear();
  state.activeHelperVerified = false;
  state.activeScopes.clear();
  // From "waiting" a rotation is allowed although no link is shown; the digest of the used link is
  // kept for it.
  state.phase = "waiting";
  state.message = isBlank(event->reason) ? "Support session ended." : event->reason;
}

void applyInviteLine(MaydayState& state, std::string_view payload, std::uint64_t nowMs) {
  if (state.stopping || state.revoked)
    return;
  const auto event = parseInvitePayload(payload, state.access, nowMs);
  if (!event) {
    markMalformed(state);
    return;
  }
  // Drawn before the state is touched, so a link that cannot become a picture is treated as
  // malformed and never shown half complete.
  auto picture = qrSvgFor(event->joinUrl);
  if (!picture) {
    markMalformed(state);
    return;
  }
  // Returning here leaves rotating set, so the page goes on waiting for the new link when the old
  // one is sent again.
  if (state.retireActive && (!state.retiredDigest || state.retiredDigest == digestOf(event->joinUrl)))
    return;
  // Requests belong to the link they came through. A new link drops them, while the same link sent
  // again leaves the helper fields as they are.
  if (!state.joinUrl.empty() && state.joinUrl != event->joinUrl)
    clearHelper(state);
  state.running = true;
  state.revoked = false;
  applyInvite(state, MaydayInvite{.code = event->code,
                                  .joinUrl = event->joinUrl,
                                  .qrSvg = std::move(*picture),
                                  .expiresAt = event->expiresAt});
}

void applyError(MaydayState& state, std::string_view payload) {
  const auto event = parseErrorPayload(payload);
  if (!event) {
    markMalformed(state);
    return;
  }
  // A rotation the service refused for its limit leaves the previous invitation valid: show it again.
  const bool restore = state.rotating && event->inviteActive && event->code == "mayday-limit";
  // Clearing comes after restore is worked out and leaves state.invite alone, which is what the
  // restoring branch reads.
  clearCredentials(state);
  clearHelper(state);
  if (restore) {
    // The copy keeps the argument apart from state.invite, which applyInvite assigns to. Applying
    // it also lifts the block on the link that was being retired.
    if (state.invite)
      applyInvite(state, MaydayInvite(*state.invite));
    state.phase = "ready";
  } else {
    state.invite.reset();
    state.phase = "error";
  }
  // Set after applyInvite, which writes its own message: the page shows the old invitation as
  // ready together with the reason for the refusal.
  state.message = event->message;
  state.rotating = false;
}

}  // namespace

AfterEventLine applyEventLine(MaydayState& state, FramedLine line, std::uint64_t nowMs) {
  if (!line) {
    markMalformed(state);
    return AfterEventLine::Continue;
  }
  const auto matched = matchEventLine(*line);
  // Well-framed lines that match no event are passed over and do not count as malformed.
  if (!matched)
    return AfterEventLine::Continue;
  switch (matched->kind) {
    case SupportEventKind::Revoked:
      applyRevoked(state);
      // Only reported here. Starting the agent needs the agent lock, which must be taken before
      // the state lock, so the reader does it after letting the state lock go.
      return AfterEventLine::ResumeUnattended;
    case SupportEventKind::Reconnecting:
      applyReconnecting(state);
      break;
    case SupportEventKind::Approval:
      applyApproval(state, matched->payload, nowMs);
      break;
    case SupportEventKind::Active:
      applyActive(state, matched->payload);
      break;
    case SupportEventKind::Cancelled:
      applyCancelled(state, matched->payload);
      break;
    case SupportEventKind::Ended:
      applyEnded(state, matched->payload);
      break;
    case SupportEventKind::Invite:
      applyInviteLine(state, matched->payload, nowMs);
      break;
    case SupportEventKind::Error:
      applyError(state, matched->payload);
      break;
  }
  return AfterEventLine::Continue;
}

void applyChannelEnd(MaydayState& state) {
  state.running = false;
  clearHelper(state);
  // After a confirmed revocation the end of the output is expected, and the stopped phase and
  // message remain. Otherwise the resume mark is left set for the next start to take over.
  if (!state.revoked) {
    clearCredentials(state);
    state.invite.reset();
    state.phase = "error";
    state.message =
        "Quick Support ended before safe revocation was confirmed. Unattended access remains paused.";
    state.rotating = false;
    state.stopping = false;
  }
}

}  // namespace hx
