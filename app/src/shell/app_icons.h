// The two compiled-in icons: icon-32.rgba for the tray, icon-64.rgba for windows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"
#include "platform/web_window.h"

namespace hx {

std::span<const std::uint8_t> trayIconPixels();
std::span<const std::uint8_t> windowIconPixels();

// A square image of `side` pixels from bare RGBA bytes. A wrong byte count is the failure
// "<name> is <side>*<side>*4 bytes", which start-up treats as fatal.
Result<platform::RgbaImage> squareIcon(std::span<const std::uint8_t> pixels, int side, std::string_view name);

Result<platform::RgbaImage> trayIcon();
Result<platform::RgbaImage> windowIcon();

}  // namespace hx
