// What the tray's Linux files share: the two kinds of icon, and the fact that picks between them.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>

#include "common/result.h"
#include "platform/tray.h"

namespace hx::platform {

// Whether a StatusNotifier host runs: someone owns org.kde.StatusNotifierWatcher on the session bus.
bool statusNotifierHostRuns();

// The text of a failure to make the tray icon from its pixels.
std::string iconFailureText(const RgbaImage& image);

// The Ayatana indicator, a StatusNotifierItem. Failure: the icon could not be written for it.
Result<std::unique_ptr<Tray>> createIndicatorTray(const TrayOptions& options, GdkPixbuf* icon);

// A GtkStatusIcon, docked in an XEmbed tray whenever one runs.
std::unique_ptr<Tray> createStatusIconTray(const TrayOptions& options, GdkPixbuf* icon);

}  // namespace hx::platform
