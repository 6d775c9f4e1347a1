#include "bridge/dispatch_request.h"

#include <string>

#include "bridge/general_handlers.h"
#include "bridge/reply.h"
#include "service/handle_fleet.h"

namespace hx {

using nlohmann::json;

namespace {

struct Dispatcher {
  // Borrowed, not owned; the visitor lives only for the one visit in dispatchRequest.
  const Holders& holders;

  json operator()(const req::Status&) const { return handleStatus(holders); }
  json operator()(const req::SignIn& signIn) const { return handleSignIn(signIn, holders); }
  json operator()(const req::SignOut&) const { return handleSignOut(holders); }
  json operator()(const req::StartAgent&) const { return handleStartAgent(holders); }
  json operator()(const req::StopAgent&) const { return handleStopAgent(holders); }
  json operator()(const req::StartMayday& start) const { return handleStartMayday(start, holders); }
  json operator()(const req::MaydayStatus&) const { return handleMaydayStatus(holders); }
  json operator()(const req::RespondMayday& respond) const { return handleRespondMayday(respond, holders); }
  json operator()(const req::RotateMayday&) const { return handleRotateMayday(holders); }
  json operator()(const req::StopMayday&) const { return handleStopMayday(holders); }
  json operator()(const req::OpenMaydayScanner&) const { return handleOpenMaydayScanner(); }
  json operator()(const req::OpenHome&) const { return handleOpenHome(); }
  json operator()(const req::Hosts&) const { return handleHosts(holders); }
  json operator()(const req::RemoveHost& remove) const { return handleRemoveHost(remove, holders); }
  json operator()(const req::PowerHost& power) const { return handlePowerHost(power, holders); }
  json operator()(const req::OpenViewer& open) const { return handleOpenViewer(open, holders); }
  json operator()(const req::SetAutostart& autostart) const { return handleSetAutostart(autostart); }
  json operator()(const req::EndMaydayNow&) const { return handleEndMaydayNow(holders); }
  json operator()(const req::MaydayHistory&) const { return handleMaydayHistory(holders); }
  json operator()(const req::ClearMaydayHistory&) const { return handleClearMaydayHistory(holders); }
  json operator()(const req::Fleet& fleet) const {
    auto answer = handleFleet(fleet.op, fleet.body, *holders.session);
    return answer ? std::move(*answer) : errorReply(answer.error());
  }
};

}  // namespace

json dispatchRequest(const Req& request, const Holders& holders) {
  return std::visit(Dispatcher{holders}, request);
}

// This function does not restrict the request types itself: localControlWorker's guard does that
// before calling its handler. As both queues have their own thread, these handlers can run at the
// same time as a general one and rely on the holders' locks.
json dispatchLocalControl(const Req& request, const Holders& holders) {
  // respondMayday, stopMayday and endMaydayNow share their handlers with the general dispatcher.
  return dispatchRequest(request, holders);
}

}  // namespace hx
