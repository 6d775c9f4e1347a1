// A StatusNotifier watcher on the session bus, as a desktop panel runs one: it owns
// org.kde.StatusNotifierWatcher, records every item that registers, and says a host is present.
#pragma once

#include <gio/gio.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hx::testing_support {

class FakeStatusNotifierWatcher {
 public:
  // Returns once the name is owned, or once owning it failed (see owned()).
  FakeStatusNotifierWatcher();
  ~FakeStatusNotifierWatcher();
  FakeStatusNotifierWatcher(const FakeStatusNotifierWatcher&) = delete;
  FakeStatusNotifierWatcher& operator=(const FakeStatusNotifierWatcher&) = delete;

  bool owned() const { return owned_; }
  // The services named in RegisterStatusNotifierItem calls, in order.
  std::vector<std::string> registeredItems() const;

 private:
  // Served on a thread and a main context of its own, so that the test's thread can block or spin its own
  // context while the watcher answers.
  void serve(std::promise<bool>& owned);
  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError**, gpointer self);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool owned_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> items_;
  std::thread thread_;
};

}  // namespace hx::testing_support
