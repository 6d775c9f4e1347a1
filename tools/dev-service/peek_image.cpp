/*
 * Paints a 160 by 100 picture in memory, has GdkPixbuf encode it as JPEG and returns that as
 * Base64. The result is empty when the picture cannot be allocated or encoded.
 */
#include "peek_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>

namespace hx::devservice {

std::string peekJpegBase64(std::string_view deviceId) {
  constexpr int kWidth = 160;
  constexpr int kHeight = 100;
  // The three lowest bytes become red, green and blue: a seed ending in 0x4080C0 gives 192, 128
  // and 64. std::hash may differ between library implementations, so the colours are not fixed
  // across builds.
  const std::size_t seed = std::hash<std::string_view>{}(deviceId);
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight);
  if (picture == nullptr)
    return {};
  const int stride = gdk_pixbuf_get_rowstride(picture);
  guchar* pixels = gdk_pixbuf_get_pixels(picture);
  // A desktop colour with a darker task bar along the bottom.
  const guchar red = static_cast<guchar>(seed & 0xff);
  const guchar green = static_cast<guchar>((seed >> 8) & 0xff);
  const guchar blue = static_cast<guchar>((seed >> 16) & 0xff);
  for (int y = 0; y < kHeight; ++y) {
    const bool bar = y >= kHeight - 12;
    for (int x = 0; x < kWidth; ++x) {
      // Rows may be padded beyond their 480 bytes of pixels, so a row's start is found by the
      // stride and not by the width.
      guchar* pixel = pixels + y * stride + x * 3;
      pixel[0] = bar ? red / 4 : red;
      pixel[1] = bar ? green / 4 : green;
      pixel[2] = bar ? blue / 4 : blue;
    }
  }
  gchar* jpeg = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const gboolean saved =
      gdk_pixbuf_save_to_buffer(picture, &jpeg, &size, "jpeg", &error, "quality", "80", nullptr);
  // Released before the outcome is tested, so both paths free the picture.
  g_object_unref(picture);
  if (!saved) {
    if (error != nullptr)
      g_error_free(error);
    return {};
  }
  // The encoder returns a new GLib buffer; its text is copied into the string before both buffers
  // are freed.
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(jpeg), size);
  std::string text(encoded);
  g_free(encoded);
  g_free(jpeg);
  return text;
}

}  // namespace hx::devservice
