// The Ayatana indicator tray with a real GTK display and no tray host (run through with-display).
#include "platform/tray.h"

#include <gtest/gtest.h>

#include "platform/event_loop.h"
#include "shell/app_icons.h"

namespace hx {
namespace {

TEST(IndicatorTray, MenuItemsReportTheirIdsAndDisabledOnesCannotBeChosen) {
  auto loop = platform::createEventLoop();
  ASSERT_TRUE(loop) << loop.error();
  std::vector<std::string> chosen;
  platform::TrayOptions options;
  options.icon = trayIcon().value();
  options.tooltip = "Halvex";
  options.firstItem = {"open", "Open Halvex", true};
  options.submenuText = "Connect to";
  options.lastItem = {"quit", "Quit Halvex", true};
  options.onMenuActivated = [&](const std::string& id) { chosen.push_back(id); };
  auto tray = platform::createTray(options);
  ASSERT_TRUE(tray) << tray.error();

  // No StatusNotifier watcher and no XEmbed tray run under Xvfb.
  EXPECT_FALSE((*tray)->hostAvailable());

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
  EXPECT_EQ(chosen, (std::vector<std::string>{"open", "m1", "m3", "quit"}));
}

TEST(IndicatorTray, RefusesAnIconOfTheWrongSize) {
  auto loop = platform::createEventLoop();
  ASSERT_TRUE(loop) << loop.error();
  const std::vector<std::uint8_t> pixels(100, 0);
  EXPECT_EQ(squareIcon(pixels, 32, "icon-32.rgba").error(), "icon-32.rgba is 32*32*4 bytes");
  EXPECT_EQ(squareIcon(windowIconPixels(), 32, "icon-32.rgba").error(), "icon-32.rgba is 32*32*4 bytes");
  EXPECT_EQ(windowIcon()->width, 64);
}

}  // namespace
}  // namespace hx
