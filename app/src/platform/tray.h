// The notification-area icon and its menu.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/web_window.h"

namespace hx::platform {

struct TrayItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TrayOptions {
  RgbaImage icon;
  std::string tooltip;
  // Menu: first item, separator, the submenu, separator, last item.
  TrayItem firstItem;
  std::string submenuText;
  TrayItem lastItem;
  // Called on the event-loop thread with the id of any chosen item, submenu items included.
  std::function<void(const std::string& itemId)> onMenuActivated;
  // Called on the event-loop thread for the pointer events on the icon that the desktop reports.
  std::function<void()> onPointerEvent;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Replaces the submenu's items and sets whether the submenu can be opened.
  virtual void setSubmenu(const std::vector<TrayItem>& items, bool enabled) = 0;
  // Whether the desktop shows tray icons at all right now; without one a hidden window could not come back.
  virtual bool hostAvailable() = 0;
  // Chooses an enabled item as the user would, through the menu itself.
  virtual void activateItem(std::string_view itemId) = 0;
};

// Builds the menu and the icon. Failure: the icon could not be made from the pixels.
Result<std::unique_ptr<Tray>> createTray(const TrayOptions& options);

}  // namespace hx::platform
