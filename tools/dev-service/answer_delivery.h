// How an injected fault sends an answer that a client must not wait for forever: no answer at all, or a
// body that stalls part way, trickles, is padded out or comes without a length. The waits end once the
// client hangs up or the service stops, so a hanging answer holds a server thread no longer than the
// client waits.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "fault_control.h"

namespace hx::devservice {

// Arrays nested `depth` deep ("[[…]]"), put in place of "@NESTED@" in the template, or alone without one.
std::string nestedBody(const std::string& bodyTemplate, int depth);

// Whether the client still waits for this request's answer and the service is not stopping.
std::function<bool()> clientStillWaits(const httplib::Request& request);

// Ends every wait at once, so that the service can stop: the server library joins its threads before it
// counts as stopped, and a held request would otherwise keep it from ever stopping.
void endEveryWait();

// Holds the request unanswered until the client hangs up or the service stops, then drops the connection.
void hangUp(const httplib::Request& request, httplib::Response& response);

// Sends the response's body (as set by the endpoint or the fault) the way the fault says.
void shapeDelivery(const Fault& fault, const httplib::Request& request, httplib::Response& response);

}  // namespace hx::devservice
