// The tray's Connect to. The viewer ticket is asked for on a thread of its own, so that the event loop (the
// window, the page's replies, Quit) keeps running while the service is slow, and the viewer opens on the
// loop once the ticket arrives, but only for the account session it was asked under: after a sign-out or
// a sign-in in between, or while the program is quitting, nothing opens. One request per machine at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "common/app_event.h"
#include "common/event_loop_proxy.h"

namespace hx {

// Runs off the loop: asks the service for the machine's ticket and gives what opens the viewer with it, or
// nothing when that failed (the tray shows no failure).
using AskForViewer =
    std::function<std::function<void()>(const std::string& token, const std::string& deviceId)>;

class TrayViewerRequests {
 public:
  TrayViewerRequests(EventLoopProxy loop, AskForViewer ask) : loop_(std::move(loop)), ask_(std::move(ask)) {}

  // On the loop: starts a request for the machine under the session of that generation (the account
  // session holder's), unless one for it is still pending.
  void request(const std::string& token, std::uint64_t session, const std::string& deviceId);

  // On the loop: the request's answer arrived; opens its viewer, if it got a ticket, the session it was
  // asked under is still the current one, and the program is not quitting.
  void arrived(const app_event::ViewerTicketArrived& answer, std::uint64_t currentSession, bool quitting);

 private:
  EventLoopProxy loop_;
  AskForViewer ask_;
  std::map<std::string, std::uint64_t> pending_;  // device id to session; touched on the loop only
};

}  // namespace hx
