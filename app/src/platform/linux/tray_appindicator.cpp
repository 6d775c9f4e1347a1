// The tray on Ayatana AppIndicator, a StatusNotifierItem, for desktops whose StatusNotifier host shows it.
// The indicator reports no hover and no left click (a click opens the menu): only the scroll wheel over the
// icon reaches onPointerEvent, and a middle click chooses the first item.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <string>

#include "tray_linux.h"
#include "tray_menu_gtk.h"

namespace hx::platform {

namespace {

constexpr const char* kIconName = "halvex-tray";

// The indicator takes an icon by file name; the pixels are written as a PNG first.
Result<std::string> writeIconFile(GdkPixbuf* icon, const std::string& failureText) {
  const std::string folder = std::string(g_get_user_runtime_dir()) + "/halvex-icons";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return failure(failureText);
  // Written beside the final name and renamed, since another instance may be reading it.
  const std::string finalPath = folder + "/" + kIconName + ".png";
  const std::string partPath = finalPath + "." + std::to_string(getpid());
  if (!gdk_pixbuf_save(icon, partPath.c_str(), "png", nullptr, nullptr) ||
      g_rename(partPath.c_str(), finalPath.c_str()) != 0) {
    g_remove(partPath.c_str());
    return failure(failureText);
  }
  return finalPath;
}

// Should the StatusNotifier host go away, the indicator falls back to an XEmbed icon of its own.
bool xembedTrayRuns() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
    return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  const Atom atom = XInternAtom(x, selection.c_str(), False);
  return XGetSelectionOwner(x, atom) != None;
}

class IndicatorTray final : public MenuTray {
 public:
  IndicatorTray(const TrayOptions& options, const std::string& iconFile)
      : MenuTray(options),
        onPointerEvent_(options.onPointerEvent),
        // The indicator asks for the session bus and watches for the StatusNotifier watcher at once; when the
        // watcher's answer comes back before the bus, the indicator never registers. A bus already connected
        // (and kept, since the bus closes with its last holder) makes its own request finish first.
        sessionBus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    // An absolute file rather than an icon theme folder: given a folder, the indicator's fallback to an
    // XEmbed icon crashed in its own handling of the icon theme's search path (seen under AddressSanitizer).
    indicator_ = app_indicator_new("halvex", iconFile.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator_, options.tooltip.c_str());
    app_indicator_set_menu(indicator_, menu());
    app_indicator_set_secondary_activate_target(indicator_, firstItem());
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
    if (sessionBus_ != nullptr)
      g_object_unref(sessionBus_);
  }

  bool hostAvailable() override { return statusNotifierHostRuns() || xembedTrayRuns(); }

 private:
  std::function<void()> onPointerEvent_;
  GDBusConnection* sessionBus_ = nullptr;
  AppIndicator* indicator_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<Tray>> createIndicatorTray(const TrayOptions& options, GdkPixbuf* icon) {
  const auto file = writeIconFile(icon, iconFailureText(options.icon));
  if (!file)
    return failure(file.error());
  return std::unique_ptr<Tray>(std::make_unique<IndicatorTray>(options, *file));
}

}  // namespace hx::platform
