#pragma once

#include <nlohmann/json.hpp>

#include "bridge/holders.h"
#include "bridge/req.h"

namespace hx {

// Picks the handler for a request and returns its reply object; the caller adds the id.
nlohmann::json dispatchRequest(const Req& request, const Holders& holders);

// The handler for the local-control queue: respondMayday and stopMayday under the Quick Support process lock.
nlohmann::json dispatchLocalControl(const Req& request, const Holders& holders);

}  // namespace hx
