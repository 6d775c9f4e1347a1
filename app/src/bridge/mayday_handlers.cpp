// The Quick Support requests in the bridge's reply form: {"ok": true, "status": …} or the error reply.
#include "bridge/general_handlers.h"
#include "bridge/reply.h"
#include "support/end_unconfirmed_support.h"
#include "support/mayday_requests.h"

namespace hx {

namespace {

using nlohmann::json;

// Takes the result by value so the status document can be moved into the reply instead of copied.
// A failure becomes the plain error reply, without a "status" member.
json statusReply(Result<json> status) {
  if (!status)
    return errorReply(status.error());
  json reply = okReply();
  reply["status"] = std::move(*status);
  return reply;
}

}  // namespace

// Unlike the other Quick Support calls, this one also gets the agent holder, as the shared pointer
// itself rather than a reference to the record.
json handleStartMayday(const req::StartMayday& request, const Holders& holders) {
  return statusReply(startMayday(*holders.mayday, holders.agent, request.access));
}

json handleMaydayStatus(const Holders& holders) {
  return statusReply(maydayStatus(*holders.mayday));
}

json handleRespondMayday(const req::RespondMayday& request, const Holders& holders) {
  auto status = respondMayday(*holders.mayday, MaydayDecision{.requestId = request.requestId,
                                                              .approvalNonce = request.approvalNonce,
                                                              .stage = request.stage,
                                                              .allow = request.allow,
                                                              .generation = request.generation});
  if (status && holders.history)
    holders.history->noteAnswer(request.generation, request.requestId, request.approvalNonce, request.stage,
                                request.allow);
  return statusReply(std::move(status));
}

json handleRotateMayday(const Holders& holders) {
  return statusReply(rotateMayday(*holders.mayday));
}

json handleStopMayday(const Holders& holders) {
  return statusReply(stopMayday(*holders.mayday));
}

json handleEndMaydayNow(const Holders& holders) {
  return statusReply(endUnconfirmedSupport(*holders.mayday));
}

// Needs no holders and has no status to report, so it builds its reply without statusReply.
json handleOpenMaydayScanner() {
  if (auto opened = openMaydayScanner(); !opened)
    return errorReply(opened.error());
  return okReply();
}

}  // namespace hx
