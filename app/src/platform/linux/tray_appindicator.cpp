// The tray on Ayatana AppIndicator (StatusNotifierItem, with its own fallback to an XEmbed tray icon).
// The indicator reports no hover and no left click (a click opens the menu): only the scroll wheel over the
// icon reaches onPointerEvent, and a middle click chooses the first item.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/tray.h"

namespace hx::platform {

namespace {

constexpr const char* kIconName = "halvex-tray";

// The indicator takes an icon by file name; the pixels are written as a PNG first.
Result<std::string> writeIconFile(const RgbaImage& image, const std::string& failureText) {
  const std::string folder = std::string(g_get_user_runtime_dir()) + "/halvex-icons";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return failure(failureText);
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                                image.width * 4);
  g_bytes_unref(bytes);
  // Written beside the final name and renamed, since another instance may be reading it.
  const std::string finalPath = folder + "/" + kIconName + ".png";
  const std::string partPath = finalPath + "." + std::to_string(getpid());
  const bool saved = pixbuf != nullptr && gdk_pixbuf_save(pixbuf, partPath.c_str(), "png", nullptr, nullptr);
  if (pixbuf != nullptr)
    g_object_unref(pixbuf);
  if (!saved || g_rename(partPath.c_str(), finalPath.c_str()) != 0) {
    g_remove(partPath.c_str());
    return failure(failureText);
  }
  return finalPath;
}

bool statusNotifierHostRuns() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr)
    return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      500, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr)
    return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

bool xembedTrayRuns() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
    return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  const Atom atom = XInternAtom(x, selection.c_str(), False);
  return XGetSelectionOwner(x, atom) != None;
}

class IndicatorTray final : public Tray {
 public:
  IndicatorTray(const TrayOptions& options, const std::string& iconFile)
      : onMenuActivated_(options.onMenuActivated), onPointerEvent_(options.onPointerEvent) {
    menu_ = GTK_MENU(gtk_menu_new());
    g_object_ref_sink(menu_);
    GtkWidget* first = addItem(GTK_MENU_SHELL(menu_), options.firstItem);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
    connectItem_ = gtk_menu_item_new_with_label(options.submenuText.c_str());
    submenu_ = GTK_MENU(gtk_menu_new());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(connectItem_), GTK_WIDGET(submenu_));
    gtk_widget_set_sensitive(connectItem_, FALSE);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), connectItem_);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
    addItem(GTK_MENU_SHELL(menu_), options.lastItem);
    gtk_widget_show_all(GTK_WIDGET(menu_));

    // An absolute file rather than an icon theme folder: given a folder, the indicator's fallback to an
    // XEmbed icon crashed in its own handling of the icon theme's search path (seen under AddressSanitizer).
    indicator_ = app_indicator_new("halvex", iconFile.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator_, options.tooltip.c_str());
    app_indicator_set_menu(indicator_, menu_);
    app_indicator_set_secondary_activate_target(indicator_, first);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    g_signal_connect(indicator_, "scroll-event", G_CALLBACK(+[](AppIndicator*, gint, guint, gpointer self) {
                       auto* tray = static_cast<IndicatorTray*>(self);
                       if (tray->onPointerEvent_)
                         tray->onPointerEvent_();
                     }),
                     this);
  }

  ~IndicatorTray() override {
    g_signal_handlers_disconnect_by_data(indicator_, this);
    g_object_unref(indicator_);
    gtk_widget_destroy(GTK_WIDGET(menu_));
    g_object_unref(menu_);
  }

  void setSubmenu(const std::vector<TrayItem>& items, bool enabled) override {
    for (auto it = items_.begin(); it != items_.end();) {
      if (gtk_widget_get_parent(it->second) == GTK_WIDGET(submenu_)) {
        gtk_widget_destroy(it->second);
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& item : items)
      addItem(GTK_MENU_SHELL(submenu_), item);
    gtk_widget_show_all(GTK_WIDGET(submenu_));
    gtk_widget_set_sensitive(connectItem_, enabled);
  }

  bool hostAvailable() override { return statusNotifierHostRuns() || xembedTrayRuns(); }

  void activateItem(std::string_view itemId) override {
    const auto found = items_.find(std::string(itemId));
    if (found == items_.end() || !gtk_widget_is_sensitive(found->second))
      return;
    // A submenu is attached to its item, not parented by it, so its item's state is asked separately.
    if (gtk_widget_get_parent(found->second) == GTK_WIDGET(submenu_) &&
        !gtk_widget_is_sensitive(connectItem_))
      return;
    gtk_menu_item_activate(GTK_MENU_ITEM(found->second));
  }

 private:
  GtkWidget* addItem(GtkMenuShell* shell, const TrayItem& item) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    g_object_set_data_full(G_OBJECT(widget), "halvex-item-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* menuItem, gpointer self) {
                       auto* tray = static_cast<IndicatorTray*>(self);
                       const auto* id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(menuItem), "halvex-item-id"));
                       if (id != nullptr && tray->onMenuActivated_)
                         tray->onMenuActivated_(id);
                     }),
                     this);
    gtk_menu_shell_append(shell, widget);
    items_[item.id] = widget;
    return widget;
  }

  std::function<void(const std::string&)> onMenuActivated_;
  std::function<void()> onPointerEvent_;
  GtkMenu* menu_ = nullptr;
  GtkMenu* submenu_ = nullptr;
  GtkWidget* connectItem_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  std::map<std::string, GtkWidget*> items_;
};

}  // namespace

Result<std::unique_ptr<Tray>> createTray(const TrayOptions& options) {
  const std::string failureText = "icon-" + std::to_string(options.icon.width) + ".rgba is " +
                                  std::to_string(options.icon.width) + "*" +
                                  std::to_string(options.icon.height) + "*4 bytes";
  const auto file = writeIconFile(options.icon, failureText);
  if (!file)
    return failure(file.error());
  return std::unique_ptr<Tray>(std::make_unique<IndicatorTray>(options, *file));
}

}  // namespace hx::platform
