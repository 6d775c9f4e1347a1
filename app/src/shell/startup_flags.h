// The two readiness flags shared by the IPC ingress, the event loop, the watchdog and the start-up code.
#pragma once

#include <atomic>

namespace hx {

struct StartupFlags {
  std::atomic<bool> uiReadySeen{false};    // only ever set, by the page's readiness message
  std::atomic<bool> portalOffered{false};  // set by whoever shows the recovery dialog

  // True for exactly one caller per process: the one that may show the recovery dialog.
  bool claimPortalOffer() {
    bool expected = false;
    return portalOffered.compare_exchange_strong(expected, true);
  }
};

}  // namespace hx
