/*
 * Wraps the compiled-in pixel bytes as images, after checking that their count fits the size each
 * icon claims.
 */
#include "shell/app_icons.h"

#include <string>

namespace hx {

Result<platform::RgbaImage> squareIcon(std::span<const std::uint8_t> pixels, int side,
                                       std::string_view name) {
  // The sign is checked before the casts, as a negative side would become huge; side 32 needs 4096
  // bytes.
  if (side <= 0 || pixels.size() != static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4) {
    const std::string number = std::to_string(side);
    return failure(std::string(name) + " is " + number + "*" + number + "*4 bytes");
  }
  return platform::RgbaImage{pixels, side, side};
}

Result<platform::RgbaImage> trayIcon() {
  return squareIcon(trayIconPixels(), 32, "icon-32.rgba");
}

Result<platform::RgbaImage> windowIcon() {
  return squareIcon(windowIconPixels(), 64, "icon-64.rgba");
}

}  // namespace hx
