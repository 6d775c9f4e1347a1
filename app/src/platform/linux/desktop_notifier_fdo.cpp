// Desktop notifications through org.freedesktop.Notifications, called directly on the session bus. Not
// GNotification: on GNOME it goes to org.gtk.Notifications, which brings the application up by its
// well-known bus name, and a non-unique instance (desktop_app_gtk.cpp) does not own that name, so the
// notification's default action would reach nobody. Every call is asynchronous: the event loop never waits
// for the notification service, and where none runs the calls simply fail.
#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/desktop_notifier.h"

namespace hx::platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

class FdoNotifier final : public DesktopNotifier {
 public:
  FdoNotifier(const std::string& appId, std::function<void(std::string)> onOpened)
      : appId_(appId), onOpened_(std::move(onOpened)), cancellable_(g_cancellable_new()) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_ != nullptr)
      subscription_ =
          g_dbus_connection_signal_subscribe(bus_, kService, kInterface, nullptr, kPath, nullptr,
                                             G_DBUS_SIGNAL_FLAGS_NONE, &FdoNotifier::onSignal, this, nullptr);
  }

  ~FdoNotifier() override {
    g_cancellable_cancel(cancellable_);
    if (bus_ != nullptr) {
      g_dbus_connection_signal_unsubscribe(bus_, subscription_);
      g_object_unref(bus_);
    }
    g_object_unref(cancellable_);
  }

  void show(const DesktopNotice& notice) override {
    if (bus_ == nullptr)
      return;
    ++generation_;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open Halvex");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(appId_.c_str()));
    g_dbus_connection_call(bus_, kService, kPath, kInterface, "Notify",
                           g_variant_new("(susssasa{sv}i)", "Halvex", shownId_, appId_.c_str(),
                                         notice.title.c_str(), notice.body.c_str(), &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                           &FdoNotifier::onNotified, new PendingNotice{this, generation_});
  }

  void withdraw() override {
    ++generation_;
    close(shownId_);
    shownId_ = 0;
    activationToken_.clear();
  }

 private:
  struct PendingNotice {
    FdoNotifier* notifier;
    std::uint64_t generation;
  };

  void close(std::uint32_t id) {
    if (bus_ == nullptr || id == 0)
      return;
    g_dbus_connection_call(bus_, kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  // A notice that was withdrawn or replaced while the service was still answering goes at once.
  static void onNotified(GObject* source, GAsyncResult* result, gpointer data) {
    const PendingNotice pending = *static_cast<PendingNotice*>(data);
    delete static_cast<PendingNotice*>(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply == nullptr)
      return;  // no notification service, or the notifier is gone
    std::uint32_t id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    FdoNotifier& notifier = *pending.notifier;
    if (pending.generation == notifier.generation_)
      notifier.shownId_ = id;
    else if (id != notifier.shownId_)
      notifier.close(id);
  }

  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                       GVariant* parameters, gpointer self) {
    auto& notifier = *static_cast<FdoNotifier*>(self);
    const std::string_view signal(name);
    std::uint32_t id = 0;
    const gchar* text = nullptr;
    if (signal == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      std::uint32_t reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      if (id == notifier.shownId_ && id != 0) {
        notifier.shownId_ = 0;
        notifier.activationToken_.clear();
      }
      return;
    }
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")))
      return;
    g_variant_get(parameters, "(u&s)", &id, &text);
    if (id == 0 || id != notifier.shownId_)
      return;
    // A service that hands out activation tokens sends the token just before the action.
    if (signal == "ActivationToken")
      notifier.activationToken_ = text;
    else if (signal == "ActionInvoked" && std::string_view(text) == "default" && notifier.onOpened_)
      notifier.onOpened_(std::exchange(notifier.activationToken_, {}));
  }

  std::string appId_;
  std::function<void(std::string)> onOpened_;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::uint32_t shownId_ = 0;
  std::uint64_t generation_ = 0;  // of the latest show or withdraw
  std::string activationToken_;
};

}  // namespace

std::unique_ptr<DesktopNotifier> createDesktopNotifier(const std::string& appId,
                                                       std::function<void(std::string)> onOpened) {
  return std::make_unique<FdoNotifier>(appId, std::move(onOpened));
}

}  // namespace hx::platform
