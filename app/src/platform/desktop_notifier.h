// One desktop notification at a time, for something that waits for the user while the window is out of
// sight. It only leads to the window: it offers no answer of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace hx::platform {

struct DesktopNotice {
  std::string title;
  std::string body;
};

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Shows the notice in place of the one shown, if any.
  virtual void show(const DesktopNotice& notice) = 0;
  // Takes the shown notice away; nothing when none is shown.
  virtual void withdraw() = 0;
};

// `onOpened` runs on the event-loop thread when the user chooses the shown notice, with the activation
// token the notification service handed over for bringing the window forward (empty when it gave none).
// Where no notification service runs, showing does nothing and nothing fails.
std::unique_ptr<DesktopNotifier> createDesktopNotifier(
    const std::string& appId, std::function<void(std::string activationToken)> onOpened);

}  // namespace hx::platform
