// The tray's menu, the same whichever kind of icon carries it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tray.h"

namespace hx::platform {

// A tray with its menu built; each backend adds the icon and says whether a host shows it.
class MenuTray : public Tray {
 public:
  ~MenuTray() override;
  MenuTray(const MenuTray&) = delete;
  MenuTray& operator=(const MenuTray&) = delete;

  void setSubmenu(const std::vector<TrayItem>& items, bool enabled) final;
  void activateItem(std::string_view itemId) final;

 protected:
  explicit MenuTray(const TrayOptions& options);
  GtkMenu* menu() const { return menu_; }
  GtkWidget* firstItem() const { return firstItem_; }

 private:
  GtkWidget* addItem(GtkMenuShell* shell, const TrayItem& item);

  std::function<void(const std::string&)> onMenuActivated_;
  GtkMenu* menu_ = nullptr;
  GtkMenu* submenu_ = nullptr;
  GtkWidget* firstItem_ = nullptr;
  GtkWidget* connectItem_ = nullptr;
  std::map<std::string, GtkWidget*> items_;
};

}  // namespace hx::platform
