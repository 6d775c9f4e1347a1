// The viewer's endpoints: the ticket the program asks for before it opens a viewer window
// (/api/viewer-ticket), the check the viewer page makes of it (/api/viewer-session), the viewer and portal
// pages, and the page the program's "Scan code" button opens (/connect).
#pragma once

#include <httplib.h>

#include "account_store.h"
#include "fault_control.h"
#include "mayday_relay.h"
#include "viewer_tickets.h"

namespace hx::devservice {

void addViewerRoutes(httplib::Server& server, AccountStore& store, MaydayRelay& relay, ViewerTickets& tickets,
                     FaultControl& faults);

// Control listener: GET /viewer-checks lists the viewer page's ticket checks, without any ticket.
void addViewerControlRoutes(httplib::Server& server, const ViewerTickets& tickets);

// Control listener: GET /issued-secrets lists every sign-in token, viewer ticket and refresh token handed
// out, so a test can look for them where they must never be.
void addIssuedSecretsRoute(httplib::Server& server, AccountStore& store, const ViewerTickets& tickets);

}  // namespace hx::devservice
