#include "shell/startup_recovery.h"

#include <thread>

#include "build_settings.h"

namespace hx {

std::string portalAddress() {
  return std::string(settings::kHomePage) + "portal.html";
}

void offerBrowserPortal(const PortalOfferServices& services) {
  if (services.askYesNo(kRecoveryCaption, kRecoveryQuestion))
    services.openInBrowser(portalAddress());
}

void runStartupCheck(const StartupRecovery& recovery,
                     const std::function<void(std::string_view)>& setWindowTitle) {
  if (recovery.flags.uiReadySeen.load() || !recovery.flags.claimPortalOffer())
    return;
  recovery.log(kStartupCheckLogLine);
  setWindowTitle(kRecoveryWindowTitle);
  recovery.offerPortal();
}

void runStartupWatchdog(const StartupRecovery& recovery, std::chrono::milliseconds wait) {
  std::this_thread::sleep_for(wait);
  if (recovery.flags.uiReadySeen.load() || !recovery.flags.claimPortalOffer())
    return;
  recovery.log(kWatchdogLogLine);
  recovery.offerPortal();
}

}  // namespace hx
