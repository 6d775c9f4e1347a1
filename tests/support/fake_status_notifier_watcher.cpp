/*
 * Plays the watcher's side of the tray protocol on the session bus from a background thread. The
 * constructor starts that thread and waits on a promise until serve has requested the bus name,
 * then keeps the outcome. After that serve runs a main loop, from which GDBus calls the two static
 * callbacks with the object as their user data. The list of items is shared between that thread
 * and the test's, so both reach it under the mutex. The destructor stops the loop and joins the
 * thread before it frees what the thread uses.
 */
#include "fake_status_notifier_watcher.h"

namespace hx::testing_support {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// GDBus checks incoming calls against this description, so the callbacks see only the methods and
// properties declared here, with arguments of the declared types.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";
// With this flag the bus refuses the name at once if another watcher holds it, instead of putting
// this one in a queue. Of the bus's replies, only 1 means that the name is now owned here.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;

}  // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  std::promise<bool> owned;
  auto ownedLater = owned.get_future();
  // The promise lives on this stack frame, so serve may use it only until it has set the value;
  // the get below keeps the frame alive until then.
  thread_ = std::thread([this, &owned] { serve(owned); });
  owned_ = ownedLater.get();
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
  // serve stays in g_main_loop_run until the loop is told to quit, so this has to come before the
  // join. The loop and context are released last because the thread works with them up to its end.
  g_main_context_invoke(
      context_,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::vector<std::string> FakeStatusNotifierWatcher::registeredItems() const {
  std::lock_guard lock(mutex_);
  return items_;
}

void FakeStatusNotifierWatcher::serve(std::promise<bool>& owned) {
  // GDBus delivers calls for an object to the context that was the thread's default when the
  // object was registered. Pushing it first brings the callbacks to this thread's loop.
  g_main_context_push_thread_default(context_);
  // A connection of its own, so that the name's owner is a peer apart from the tray's connection.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusConnection* bus =
      address == nullptr
          ? nullptr
          : g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
  g_free(address);
  if (bus == nullptr) {
    // Every way out of serve has to set the promise, or the constructor would wait forever.
    owned.set_value(false);
    g_main_context_pop_thread_default(context_);
    return;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  const GDBusInterfaceVTable vtable{onMethodCall, onGetProperty, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name appear
  // finds the object already in place.
  const guint object = g_dbus_connection_register_object(bus, kWatcherPath, node->interfaces[0], &vtable,
                                                         this, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kWatcherName, kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  // A failed or timed-out request leaves 0 here, which counts as not owned. The loop still runs in
  // that case, until the destructor ends it.
  guint32 result = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  owned.set_value(result == kPrimaryOwner);

  g_main_loop_run(loop_);

  g_dbus_connection_unregister_object(bus, object);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  g_dbus_node_info_unref(node);
  g_main_context_pop_thread_default(context_);
}

void FakeStatusNotifierWatcher::onMethodCall(GDBusConnection* bus, const gchar*, const gchar*, const gchar*,
                                             const gchar* method, GVariant* parameters,
                                             GDBusMethodInvocation* invocation, gpointer self) {
  auto* watcher = static_cast<FakeStatusNotifierWatcher*>(self);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // "&s" borrows the text from parameters without copying it, so it must not be freed; items_
    // keeps a copy of its own.
    g_variant_get(parameters, "(&s)", &service);
    {
      // The lock covers just the insertion and is released before the signal goes out.
      std::lock_guard lock(watcher->mutex_);
      watcher->items_.emplace_back(service);
    }
    g_dbus_connection_emit_signal(bus, nullptr, kWatcherPath, kWatcherName, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", service), nullptr);
  }
  // The declared methods return nothing, so an empty reply answers them all.
  // RegisterStatusNotifierHost gets this reply too, with nothing recorded.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeStatusNotifierWatcher::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                   const gchar* property, GError**, gpointer self) {
  auto* watcher = static_cast<FakeStatusNotifierWatcher*>(self);
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
    return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0)
    return g_variant_new_int32(0);
  // What remains is RegisteredStatusNotifierItems. The explicit type lets an empty list be built
  // as well.
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& item : watcher->registeredItems())
    g_variant_builder_add(&items, "s", item.c_str());
  return g_variant_builder_end(&items);
}

}  // namespace hx::testing_support
