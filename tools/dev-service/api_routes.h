// The endpoints that the program and the agent call, answering in the shapes the page reads.
#pragma once

#include <httplib.h>

#include "account_store.h"
#include "fault_control.h"

namespace hx::devservice {

void addApiRoutes(httplib::Server& server, AccountStore& store, FaultControl& faults);

// The test-only control endpoints, on their own loopback listener.
void addControlRoutes(httplib::Server& server, AccountStore& store, FaultControl& faults);

}  // namespace hx::devservice
