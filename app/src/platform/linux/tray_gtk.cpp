// Picks the tray's backend by what the desktop runs.
#include <gio/gio.h>

#include "tray_linux.h"

namespace hx::platform {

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

std::string iconFailureText(const RgbaImage& image) {
  return "icon-" + std::to_string(image.width) + ".rgba is " + std::to_string(image.width) + "*" +
         std::to_string(image.height) + "*4 bytes";
}

Result<std::unique_ptr<Tray>> createTray(const TrayOptions& options) {
  const RgbaImage& image = options.icon;
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() !=
          static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    return failure(iconFailureText(image));
  g_autoptr(GBytes) bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                        image.height, image.width * 4);
  if (icon == nullptr)
    return failure(iconFailureText(image));
  // Without a StatusNotifier host the indicator would fall back to an XEmbed icon that reports no pointer
  // events; a status icon in that tray does report them.
  if (statusNotifierHostRuns())
    return createIndicatorTray(options, icon);
  return createStatusIconTray(options, icon);
}

}  // namespace hx::platform
