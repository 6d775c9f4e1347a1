#include "main/portal_offer_mode.h"

#include <string>
#include <string_view>

#include "main/run_mode.h"
#include "platform/child_process.h"
#include "platform/event_loop.h"
#include "platform/message_dialog.h"
#include "platform/open_uri.h"
#include "shell/startup_recovery.h"

namespace hx {

void offerPortalOnThisThread() {
  offerBrowserPortal(PortalOfferServices{
      platform::askYesNoWarning, [](std::string_view address) { (void)platform::startBrowserAt(address); }});
}

int runPortalOfferMode() {
  // Only the window library's set-up is wanted; the dialog runs a loop of its own.
  const auto windowLibrary = platform::createEventLoop();
  if (!windowLibrary)
    return 1;
  offerPortalOnThisThread();
  return 0;
}

void offerPortalInOwnProcess() {
  const auto program = platform::ownExecutablePath();
  if (!program)
    return;
  platform::ProcessLaunch launch;
  launch.program = *program;
  launch.arguments = {std::string(kPortalOfferFlag)};
  // No streams shared: a dialog that outlives a failed start-up must not hold open whatever reads ours.
  launch.standardStreamsToNull = true;
  auto offer = platform::startProcess(launch);
  if (offer)
    (void)offer->wait();
}

}  // namespace hx
