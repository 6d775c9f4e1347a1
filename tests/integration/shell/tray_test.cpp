// The tray on a real display (run through with-display): which icon each desktop gets, what pointing at the
// icon reports, and the menu.
#include "platform/tray.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_status_notifier_watcher.h"
#include "platform/event_loop.h"
#include "shell/app_icons.h"

namespace hx {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeStatusNotifierWatcher;

// Runs the default main context, where the tray's events arrive, until the condition holds or time is up.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds returns true without
  // dispatching anything, and it gets a last look after the final sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    // FALSE means the call does not block: this handles what is pending and stops, then the sleep
    // keeps the wait from using a whole core.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The condition never holds, so the full time passes with events being handled. Tests use it to
// show that something does not happen, which cannot be waited for.
void spinFor(std::chrono::milliseconds time) {
  spinUntil([] { return false; }, time);
}

// Handles every event that the X server sent this process before now: a round trip, after which they are
// all in the queue, then the queue drained.
void handleEventsSentSoFar() {
  gdk_display_sync(gdk_display_get_default());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A standalone XEmbed system tray (trayer), as on a desktop without any StatusNotifier host.
class XEmbedTray {
 public:
  // A successful spawn only means that the program was started, not that its tray is ready, so
  // tests still have to spin until the icon docks. G_SPAWN_DO_NOT_REAP_CHILD leaves the child for
  // the destructor's waitpid.
  XEmbedTray() {
    const gchar* argv[] = {"trayer",      "--edge",  "top",      "--align", "left",
                           "--widthtype", "request", "--height", "32",      nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &pid_, &error)) {
      startError_ = error->message;
      g_error_free(error);
    }
  }
  // After a failed start pid_ is still 0, and kill(0, ...) would signal this process's whole
  // group, hence the early return. Waiting for the child makes sure that this tray is gone before
  // the next test starts its own hosts.
  ~XEmbedTray() {
    if (!startError_.empty())
      return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& startError() const { return startError_; }

 private:
  GPid pid_ = 0;
  std::string startError_;
};

// Takes the list by value because it appends the null that ends an argv. True only if the tool
// could be started and exited with status 0. Callers spin afterwards to let the tray handle the
// input the tool produced.
bool runTool(std::vector<const gchar*> argv) {
  argv.push_back(nullptr);
  gint status = -1;
  return g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, nullptr, nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

// This process's icon window as an XEmbed tray has docked it, if one has.
GtkWidget* dockedIcon() {
  GtkWidget* docked = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* it = toplevels; it != nullptr; it = it->next) {
    // Being embedded is not enough: the plug must also be mapped to count as docked.
    if (GTK_IS_PLUG(it->data) && gtk_plug_get_embedded(GTK_PLUG(it->data)) &&
        gtk_widget_get_mapped(GTK_WIDGET(it->data)))
      docked = GTK_WIDGET(it->data);
  }
  // The list belongs to the caller but the widgets in it do not, so only the list is freed.
  g_list_free(toplevels);
  return docked;
}

// Whether the tray's menu is on screen: a mapped popup holding a menu whose first item is "Open Halvex".
bool trayMenuShown() {
  bool shown = false;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* it = toplevels; it != nullptr; it = it->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    // A popup window can exist while hidden, so finding the menu is not enough; its window must be
    // mapped as well.
    if (child == nullptr || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(GTK_WIDGET(it->data)))
      continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    // The empty-list test comes first because items->data is read next. g_strcmp0 accepts a null
    // label, which then simply does not match.
    shown = shown || (items != nullptr && GTK_IS_MENU_ITEM(items->data) &&
                      g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(items->data)), "Open Halvex") == 0);
    g_list_free(items);
  }
  g_list_free(toplevels);
  return shown;
}

// The options all the tests share. Tests that watch pointer events or menu choices add their
// callback before they create the tray.
platform::TrayOptions trayOptions() {
  platform::TrayOptions options;
  options.icon = trayIcon().value();
  options.tooltip = "Halvex";
  options.firstItem = {"open", "Open Halvex", true};
  options.submenuText = "Connect to";
  options.lastItem = {"quit", "Quit Halvex", true};
  return options;
}

// The tray hosts a desktop runs.
struct Desktop {
  bool statusNotifierHost = false;
  bool xembedTray = false;
};

// Starts the hosts of a desktop; each lives as long as this does.
class DesktopHosts {
 public:
  // A host that is not asked for leaves its optional empty, which the tests also use to decide
  // what to check. A failed start does not throw; it has to be read from startError().
  explicit DesktopHosts(const Desktop& desktop) {
    if (desktop.statusNotifierHost)
      watcher.emplace();
    if (desktop.xembedTray)
      xembedTray.emplace();
  }
  // Empty when every host started.
  std::string startError() const {
    if (watcher && !watcher->owned())
      return "the fake watcher could not own org.kde.StatusNotifierWatcher";
    if (xembedTray && !xembedTray->startError().empty())
      return "trayer did not start: " + xembedTray->startError();
    return "";
  }

  std::optional<FakeStatusNotifierWatcher> watcher;
  std::optional<XEmbedTray> xembedTray;
};

// One desktop and the icon it should get. Both flags are checked for presence and for absence.
struct BackendCase {
  const char* name;
  Desktop desktop;
  bool registersWithWatcher;  // the indicator
  bool docksInXEmbedTray;     // the status icon
};

// Lets GoogleTest name the case in its messages instead of printing the bytes of the struct.
void PrintTo(const BackendCase& param, std::ostream* out) {
  *out << param.name;
}

class TrayBackend : public testing::TestWithParam<BackendCase> {};

// The loop is created but never run; spinUntil and spinFor drive the default main context in its
// place.
TEST_P(TrayBackend, FollowsTheHostsTheDesktopRuns) {
  const BackendCase& param = GetParam();
  auto loop = platform::createEventLoop();
  ASSERT_TRUE(loop) << loop.error();
  DesktopHosts hosts(param.desktop);
  ASSERT_EQ(hosts.startError(), "");
  auto tray = platform::createTray(trayOptions());
  ASSERT_TRUE(tray) << tray.error();

  // A host is noticed only as events are handled, so its presence is polled for, while its absence
  // is judged after a fixed 500 ms.
  if (param.desktop.statusNotifierHost || param.desktop.xembedTray) {
    EXPECT_TRUE(spinUntil([&] { return (*tray)->hostAvailable(); }));
  } else {
    spinFor(500ms);
    EXPECT_FALSE((*tray)->hostAvailable());
  }
  if (param.registersWithWatcher) {
    EXPECT_TRUE(spinUntil([&] { return hosts.watcher->registeredItems().size() == 1; }));
  }
  if (param.docksInXEmbedTray) {
    EXPECT_TRUE(spinUntil([] { return dockedIcon() != nullptr; }));
  }
  // Give a wrong backend time to show itself.
  spinFor(1s);
  // Looks again after the extra second, this time for exact results. With BothHosts the watcher
  // must hold exactly one item and dockedIcon() must be null, so a tray that showed both icons
  // would pass the earlier waits but fail here.
  if (hosts.watcher) {
    EXPECT_EQ(hosts.watcher->registeredItems().size(), param.registersWithWatcher ? 1U : 0U);
  }
  if (hosts.xembedTray) {
    EXPECT_EQ(dockedIcon() != nullptr, param.docksInXEmbedTray);
  }
}

// When both hosts run, the indicator is expected and the docked icon is not.
INSTANTIATE_TEST_SUITE_P(Desktops, TrayBackend,
                         testing::Values(BackendCase{"NoTrayHost", {false, false}, false, false},
                                         BackendCase{"XEmbedTrayOnly", {false, true}, false, true},
                                         BackendCase{"StatusNotifierHost", {true, false}, true, false},
                                         BackendCase{"BothHosts", {true, true}, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ButtonCase {
  const char* name;
  const char* button;  // as xdotool numbers them
  bool opensMenu;
};

void PrintTo(const ButtonCase& param, std::ostream* out) {
  *out << param.name;
}

class PointingAtTheDockedIcon : public testing::TestWithParam<ButtonCase> {};

TEST_P(PointingAtTheDockedIcon, ReportsThePointerAndReleasingOpensTheMenu) {
  auto loop = platform::createEventLoop();
  ASSERT_TRUE(loop) << loop.error();
  DesktopHosts hosts({.xembedTray = true});
  ASSERT_EQ(hosts.startError(), "");
  int pointerEvents = 0;
  auto options = trayOptions();
  options.onPointerEvent = [&] { ++pointerEvents; };
  auto tray = platform::createTray(options);
  ASSERT_TRUE(tray) << tray.error();
  ASSERT_TRUE(spinUntil([&] { return (*tray)->hostAvailable() && dockedIcon() != nullptr; }));

  GtkWidget* icon = dockedIcon();
  gint left = 0, top = 0;
  gdk_window_get_origin(gtk_widget_get_window(icon), &left, &top);
  const std::string x = std::to_string(left + gtk_widget_get_allocated_width(icon) / 2);
  const std::string y = std::to_string(top + gtk_widget_get_allocated_height(icon) / 2);
  // From well away, so that the pointer really enters the icon.
  ASSERT_TRUE(runTool({"xdotool", "mousemove", "--sync", "600", "600"}));
  ASSERT_TRUE(runTool({"xdotool", "mousemove", "--sync", x.c_str(), y.c_str()}));
  EXPECT_TRUE(spinUntil([&] { return pointerEvents > 0; })) << "entering reported nothing";
  handleEventsSentSoFar();
  const int beforeLeaving = pointerEvents;
  ASSERT_TRUE(runTool({"xdotool", "mousemove", "--sync", "600", "600"}));
  EXPECT_TRUE(spinUntil([&] { return pointerEvents > beforeLeaving; })) << "leaving reported nothing";
  EXPECT_FALSE(trayMenuShown());

  ASSERT_TRUE(runTool({"xdotool", "mousemove", "--sync", x.c_str(), y.c_str()}));
  handleEventsSentSoFar();
  const int beforeClick = pointerEvents;
  ASSERT_TRUE(runTool({"xdotool", "click", GetParam().button}));
  EXPECT_TRUE(spinUntil([&] { return pointerEvents >= beforeClick + 2; })) << "press and release reported";
  if (GetParam().opensMenu) {
    EXPECT_TRUE(spinUntil(trayMenuShown));
  } else {
    // The release's handler, which would show the menu, has run.
    handleEventsSentSoFar();
    EXPECT_FALSE(trayMenuShown());
  }
}

INSTANTIATE_TEST_SUITE_P(Buttons, PointingAtTheDockedIcon,
                         testing::Values(ButtonCase{"Left", "1", true}, ButtonCase{"Right", "3", true},
                                         ButtonCase{"Middle", "2", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The menu is the same whichever icon carries it; items are chosen through the menu itself.
class TrayMenu : public testing::TestWithParam<Desktop> {};

// The choices are compared without spinning, so onMenuActivated must have been called by the time
// activateItem returns.
TEST_P(TrayMenu, ItemsReportTheirIdsAndDisabledOnesCannotBeChosen) {
  auto loop = platform::createEventLoop();
  ASSERT_TRUE(loop) << loop.error();
  DesktopHosts hosts(GetParam());
  ASSERT_EQ(hosts.startError(), "");
  std::vector<std::string> chosen;
  auto options = trayOptions();
  options.onMenuActivated = [&](const std::string& id) { chosen.push_back(id); };
  auto tray = platform::createTray(options);
  ASSERT_TRUE(tray) << tray.error();

  (*tray)->activateItem("open");
  (*tray)->setSubmenu({{"m1", "Desk", true}, {"m2", "Laptop (offline)", false}}, true);
  (*tray)->activateItem("m1");
  (*tray)->activateItem("m2");
  // A rebuilt submenu drops the old items.
  (*tray)->setSubmenu({{"m3", "Server", true}}, true);
  (*tray)->activateItem("m1");
  (*tray)->activateItem("m3");
  // While the submenu is disabled its items cannot be chosen either.
  (*tray)->setSubmenu({{"m4", "Kiosk", true}}, false);
  (*tray)->activateItem("m4");
  (*tray)->activateItem("quit");
  // Missing are "m2", which is disabled, the second "m1", whose submenu was replaced, and "m4",
  // whose submenu is disabled. "quit" still reports, as it lies outside the submenu.
  EXPECT_EQ(chosen, (std::vector<std::string>{"open", "m1", "m3", "quit"}));
}

INSTANTIATE_TEST_SUITE_P(Desktops, TrayMenu,
                         testing::Values(Desktop{.statusNotifierHost = false},
                                         Desktop{.statusNotifierHost = true}),
                         [](const auto& info) {
                           return std::string(info.param.statusNotifierHost ? "Indicator" : "StatusIcon");
                         });

// A square icon needs side * side * 4 bytes, so 32 needs 4096. The 100 bytes are too few, and the
// window icon's pixels, for an icon 64 wide, do not fit that size either.
TEST(TrayIcon, RefusesAnIconOfTheWrongSize) {
  auto loop = platform::createEventLoop();
  ASSERT_TRUE(loop) << loop.error();
  const std::vector<std::uint8_t> pixels(100, 0);
  EXPECT_EQ(squareIcon(pixels, 32, "icon-32.rgba").error(), "icon-32.rgba is 32*32*4 bytes");
  EXPECT_EQ(squareIcon(windowIconPixels(), 32, "icon-32.rgba").error(), "icon-32.rgba is 32*32*4 bytes");
  EXPECT_EQ(windowIcon()->width, 64);
  platform::TrayOptions options = trayOptions();
  // The width and height claim 32 while the data is still 100 bytes, which shows that createTray
  // checks the size itself and returns the same error as squareIcon.
  options.icon = {pixels, 32, 32};
  EXPECT_EQ(platform::createTray(options).error(), "icon-32.rgba is 32*32*4 bytes");
}

}  // namespace
}  // namespace hx
