// The bridge's general request handlers: each returns the reply object, without its id.
#pragma once

#include <nlohmann/json.hpp>

#include "bridge/holders.h"
#include "bridge/req.h"

namespace hx {

nlohmann::json handleStatus(const Holders& holders);

nlohmann::json handleSignIn(const req::SignIn& request, const Holders& holders);
nlohmann::json handleSignOut(const Holders& holders);

// Answers with an error while Quick Support is running; an agent that is already alive counts as
// success.
nlohmann::json handleStartAgent(const Holders& holders);
// Cancels a pending resume before ending the agent, so the end of Quick Support does not bring it
// back. Succeeds when no agent is recorded.
nlohmann::json handleStopAgent(const Holders& holders);

nlohmann::json handleStartMayday(const req::StartMayday& request, const Holders& holders);
nlohmann::json handleMaydayStatus(const Holders& holders);
nlohmann::json handleRespondMayday(const req::RespondMayday& request, const Holders& holders);
nlohmann::json handleRotateMayday(const Holders& holders);
nlohmann::json handleStopMayday(const Holders& holders);
nlohmann::json handleEndMaydayNow(const Holders& holders);
nlohmann::json handleOpenMaydayScanner();
nlohmann::json handleMaydayHistory(const Holders& holders);
nlohmann::json handleClearMaydayHistory(const Holders& holders);

// Leaves this PC out of the list.
nlohmann::json handleHosts(const Holders& holders);
nlohmann::json handleRemoveHost(const req::RemoveHost& request, const Holders& holders);
nlohmann::json handlePowerHost(const req::PowerHost& request, const Holders& holders);

nlohmann::json handleOpenViewer(const req::OpenViewer& request, const Holders& holders);

// A failed change still gives an ok reply, so the page must look at "autostart" in it.
nlohmann::json handleSetAutostart(const req::SetAutostart& request);
nlohmann::json handleOpenHome();

}  // namespace hx
