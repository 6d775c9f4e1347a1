/*
 * Makes the recurring changes to the Quick Support record and turns it into the JSON the page
 * reads. The two clearing functions empty separate parts, the helper's request or session and the
 * invitation on screen; the others combine such changes with a phase and a message. Nothing here
 * locks, so the caller holds the state lock or passes its own copy.
 */
#include "support/mayday_state.h"

namespace hx {

void clearHelper(MaydayState& state) {
  state.pendingApproval.reset();
  state.authorization.reset();
  state.session.reset();
  state.activeRequestId.reset();
  state.activeHelper.clear();
  state.activeHelperVerified = false;
  state.activeScopes.clear();
}

void clearCredentials(MaydayState& state) {
  state.code.clear();
  state.joinUrl.clear();
  state.qrSvg.clear();
  state.expiresAt = 0;
}

void markMalformed(MaydayState& state) {
  clearHelper(state);
  clearCredentials(state);
  state.invite.reset();
  state.phase = "error";
  state.message = kMalformedMessage;
  // Unlike markError, this leaves stopping alone, so a bad line does not make a stop under way
  // look finished.
  state.rotating = false;
}

void markError(MaydayState& state, std::string_view text) {
  clearCredentials(state);
  state.invite.reset();
  state.phase = "error";
  state.message = text;
  state.rotating = false;
  state.stopping = false;
}

void applyInvite(MaydayState& state, const MaydayInvite& invite) {
  state.code = invite.code;
  state.joinUrl = invite.joinUrl;
  state.qrSvg = invite.qrSvg;
  state.expiresAt = invite.expiresAt;
  state.invite = invite;
  state.phase = "ready";
  state.message = "Ready — your helper can scan this QR code.";
  state.rotating = false;
  state.stopping = false;
  // Lifts the block but keeps retiredDigest, which a later rotation with no link on screen uses to
  // set the block again.
  state.retireActive = false;
}

nlohmann::json statusObject(const MaydayState& state) {
  // Stays null when nothing awaits an answer, so the page still finds the key.
  nlohmann::json pending = nullptr;
  if (const auto& approval = state.pendingApproval) {
    pending = {{"requestId", approval->requestId},
               {"approvalNonce", approval->approvalNonce},
               {"stage", approval->stage},
               {"helperEmail", approval->helperEmail},
               {"helperVerified", approval->helperVerified},
               {"scopes", approval->scopes},
               {"expiresAt", approval->expiresAt},
               {"generation", approval->generation}};
  }
  return {{"running", state.running},
          {"phase", state.phase},
          {"access", state.access},
          {"code", state.code},
          {"joinUrl", state.joinUrl},
          {"qrSvg", state.qrSvg},
          {"expiresAt", state.expiresAt},
          {"message", state.message},
          {"rotating", state.rotating},
          {"stopping", state.stopping},
          {"pendingApproval", std::move(pending)},
          {"activeHelper", state.activeHelper},
          {"activeHelperVerified", state.activeHelperVerified},
          {"activeScopes", state.activeScopes}};
}

}  // namespace hx
