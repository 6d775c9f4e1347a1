// The desktop's view of the program as a GtkApplication. GNOME Shell's Quit for an application activates
// its exported "quit" action when it finds one on the session bus, and otherwise only closes its windows,
// which here merely minimises them. GtkApplication exports the action group and tells the compositor where
// to find it for each window that joins it. It runs non-unique, so a second start never hands over to the
// first one and stays a full instance of its own; the action group then lives under the connection's unique
// name, which is the one the compositor is given. The program's own loop runs the main context, so the
// application is registered but never run.
#include "platform/linux/desktop_app_gtk.h"

namespace hx::platform {

namespace {

class GtkDesktopApp final : public DesktopApp {
 public:
  explicit GtkDesktopApp(const DesktopAppOptions& options) : onQuit_(options.onQuit) {
    app_ = gtk_application_new(options.id.c_str(), G_APPLICATION_NON_UNIQUE);
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                       auto* app = static_cast<GtkDesktopApp*>(self);
                       if (app->onQuit_)
                         app->onQuit_();
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(quit));
    g_object_unref(quit);
    registered_ = g_application_register(G_APPLICATION(app_), nullptr, nullptr) != FALSE;
  }

  ~GtkDesktopApp() override { g_object_unref(app_); }

  GtkApplication* registered() const { return registered_ ? app_ : nullptr; }

 private:
  std::function<void()> onQuit_;
  GtkApplication* app_ = nullptr;
  bool registered_ = false;
};

}  // namespace

std::unique_ptr<DesktopApp> registerDesktopApp(const DesktopAppOptions& options) {
  return std::make_unique<GtkDesktopApp>(options);
}

GtkApplication* registeredGtkApplication(DesktopApp* app) {
  auto* gtkApp = dynamic_cast<GtkDesktopApp*>(app);
  return gtkApp != nullptr ? gtkApp->registered() : nullptr;
}

}  // namespace hx::platform
