// The recovery dialog, in this thread or in a short-lived process of this program's own: a process of its
// own still asks when the event loop of the normal mode is stuck, and lives on if the normal mode ends.
#pragma once

namespace hx {

// Asks on this thread, which must be the window library's, and on Yes opens the portal in the browser.
void offerPortalOnThisThread();

// The portal-offer mode: asks once and ends with 0; ends with 1 at once when there is no display.
int runPortalOfferMode();

// From any thread: runs the portal-offer mode in a child process and waits until it has been answered.
// A failure to start it is silent.
void offerPortalInOwnProcess();

}  // namespace hx
