// The tray as a GtkStatusIcon, for desktops where an XEmbed tray is all there is: unlike the indicator's own
// XEmbed fallback, it reports every button press and release, and its window the pointer's comings and
// goings.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "tray_linux.h"
#include "tray_menu_gtk.h"

// GtkStatusIcon is deprecated in GTK 3 and still the only XEmbed tray icon it has.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace hx::platform {

namespace {

// The widget of the icon's own window. The status icon passes on clicks and scrolling but not the pointer
// entering, moving over or leaving the icon; its window sees those.
GtkWidget* iconWidget(GtkStatusIcon* icon) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
    return nullptr;
  const guint32 windowId = gtk_status_icon_get_x11_window_id(icon);
  GdkWindow* window = windowId == 0 ? nullptr : gdk_x11_window_lookup_for_display(display, windowId);
  gpointer widget = nullptr;
  if (window != nullptr)
    gdk_window_get_user_data(window, &widget);
  return widget == nullptr ? nullptr : GTK_WIDGET(widget);
}

class StatusIconTray final : public MenuTray {
 public:
  StatusIconTray(const TrayOptions& options, GdkPixbuf* icon)
      : MenuTray(options), onPointerEvent_(options.onPointerEvent) {
    icon_ = gtk_status_icon_new_from_pixbuf(icon);
    gtk_status_icon_set_title(icon_, options.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon_, options.tooltip.c_str());
    widget_ = iconWidget(icon_);
    if (widget_ != nullptr) {
      gtk_widget_add_events(widget_, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK);
      for (const char* signal : {"enter-notify-event", "leave-notify-event", "motion-notify-event"})
        g_signal_connect(widget_, signal, G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                           static_cast<StatusIconTray*>(self)->reportPointer();
                           return FALSE;
                         }),
                         this);
    }
    g_signal_connect(icon_, "button-press-event",
                     G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton*, gpointer self) {
                       static_cast<StatusIconTray*>(self)->reportPointer();
                       return FALSE;
                     }),
                     this);
    g_signal_connect(icon_, "button-release-event",
                     G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer self) {
                       auto* tray = static_cast<StatusIconTray*>(self);
                       tray->reportPointer();
                       if (event->button == GDK_BUTTON_PRIMARY || event->button == GDK_BUTTON_SECONDARY)
                         gtk_menu_popup_at_pointer(tray->menu(), reinterpret_cast<GdkEvent*>(event));
                       return FALSE;
                     }),
                     this);
    g_signal_connect(icon_, "scroll-event", G_CALLBACK(+[](GtkStatusIcon*, GdkEventScroll*, gpointer self) {
                       static_cast<StatusIconTray*>(self)->reportPointer();
                       return FALSE;
                     }),
                     this);
  }

  ~StatusIconTray() override {
    if (widget_ != nullptr)
      g_signal_handlers_disconnect_by_data(widget_, this);
    g_signal_handlers_disconnect_by_data(icon_, this);
    g_object_unref(icon_);
  }

  bool hostAvailable() override { return gtk_status_icon_is_embedded(icon_); }

 private:
  void reportPointer() {
    if (onPointerEvent_)
      onPointerEvent_();
  }

  std::function<void()> onPointerEvent_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* widget_ = nullptr;  // owned by the status icon
};

}  // namespace

std::unique_ptr<Tray> createStatusIconTray(const TrayOptions& options, GdkPixbuf* icon) {
  return std::make_unique<StatusIconTray>(options, icon);
}

}  // namespace hx::platform

G_GNUC_END_IGNORE_DEPRECATIONS
