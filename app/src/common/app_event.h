// The application's own events, posted to the main event loop from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace hx {

// One machine of the account as the tray's Connect to submenu shows it.
struct MachineEntry {
  std::string deviceId;
  std::string name;
  bool online = false;
  bool operator==(const MachineEntry&) const = default;
};

namespace app_event {
struct Reply {
  std::string text;  // a serialised reply object
};
struct Machines {
  std::vector<MachineEntry> machines;
};
struct MenuActivated {
  std::string itemId;
};
struct TrayActivated {};
struct UiReady {};
struct StartupCheck {};
// The answer to a viewer ticket that the tray's Connect to asked for off the loop: what opens the viewer
// with the ticket (it holds the credential, in memory only), or nothing when the request failed.
struct ViewerTicketArrived {
  std::string deviceId;
  std::function<void()> openViewer;
};
// The desktop's shell chose Quit for the application (where no tray may exist to quit from).
struct DesktopQuit {};
// The user chose the notice that leads to the window, with the notification service's activation token
// (empty when it gave none).
struct NoticeOpened {
  std::string activationToken;
};
// The Quick Support question waiting for the user's answer changed: its wording for the user, or none
// once it was answered, expired or withdrawn.
struct ConsentQuestionChanged {
  std::optional<std::string> question;
};
// A Quick Support attempt in which a helper asked has ended: its one-line summary for the user.
struct SupportSessionEnded {
  std::string summary;
};
}  // namespace app_event

using AppEvent = std::variant<app_event::Reply, app_event::Machines, app_event::MenuActivated,
                              app_event::TrayActivated, app_event::UiReady, app_event::StartupCheck,
                              app_event::ViewerTicketArrived, app_event::DesktopQuit, app_event::NoticeOpened,
                              app_event::ConsentQuestionChanged, app_event::SupportSessionEnded>;

}  // namespace hx
