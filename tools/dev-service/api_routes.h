// The endpoints that the program and the agent call, answering in the shapes the page reads.
#pragma once

#include <httplib.h>

#include "account_store.h"
#include "fault_control.h"
#include "update_trigger.h"

namespace hx::devservice {

// An armed trigger adds "updateNow": true to the next successful agent report's answer.
void addApiRoutes(httplib::Server& server, AccountStore& store, FaultControl& faults,
                  UpdateTrigger& updateNow);

// The account of the request's bearer token; answers 401 itself. The caller holds the store's lock.
Account* signedInAccount(AccountStore& store, const httplib::Request& request, httplib::Response& response);

// The test-only control endpoints, on their own loopback listener.
// `seed` is kept for POST /reset, which brings the store back to it.
void addControlRoutes(httplib::Server& server, AccountStore& store, FaultControl& faults,
                      nlohmann::json seed);

}  // namespace hx::devservice
