// Makes the icon theme's PNG files from the program's two compiled-in pictures, at build time:
//   halvex-png-icons ICON32 ICON64 OUTDIR SIZE...    writes OUTDIR/SIZE.png for each SIZE
// The pictures are bare rows of straight-alpha RGBA (app/ui/app/icon-32.rgba and icon-64.rgba). Each size is
// scaled from the smallest picture at least as large, so the small icons keep the 32-pixel drawing's detail;
// sizes above 64 can only be scaled up from the 64-pixel one.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace {

struct Picture {
  int side = 0;
  std::vector<std::uint8_t> rgba;
};

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, ObjectUnref>;

hx::Result<Picture> readPicture(const std::string& path, int side) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return hx::failure("cannot open " + path);
  Picture picture{side, {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}};
  if (picture.rgba.size() != static_cast<std::size_t>(side) * side * 4)
    return hx::failure(path + " does not hold " + std::to_string(side) + "×" + std::to_string(side) +
                       " RGBA pixels");
  return picture;
}

hx::Outcome writePng(const Picture& picture, int size, const std::string& path) {
  GBytes* bytes = g_bytes_new(picture.rgba.data(), picture.rgba.size());
  const PixbufPtr source(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, picture.side,
                                                   picture.side, picture.side * 4));
  g_bytes_unref(bytes);
  const PixbufPtr scaled(size == picture.side
                             ? GDK_PIXBUF(g_object_ref(source.get()))
                             : gdk_pixbuf_scale_simple(source.get(), size, size, GDK_INTERP_HYPER));
  GError* error = nullptr;
  if (!gdk_pixbuf_save(scaled.get(), path.c_str(), "png", &error, nullptr)) {
    const std::string message =
        "cannot write " + path + ": " + (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return hx::failure(message);
  }
  return {};
}

hx::Result<int> parseSize(const std::string& text) {
  int size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (error != std::errc() || end != text.data() + text.size() || size <= 0 || size > 1024)
    return hx::failure("not an icon size: " + text);
  return size;
}

hx::Outcome makeIcons(const std::vector<std::string>& arguments) {
  if (arguments.size() < 4)
    return hx::failure("usage: halvex-png-icons ICON32 ICON64 OUTDIR SIZE...");
  const auto small = readPicture(arguments[0], 32);
  if (!small)
    return hx::failure(small.error());
  const auto large = readPicture(arguments[1], 64);
  if (!large)
    return hx::failure(large.error());
  for (auto argument = arguments.begin() + 3; argument != arguments.end(); ++argument) {
    const auto size = parseSize(*argument);
    if (!size)
      return hx::failure(size.error());
    const Picture& from = *size <= small->side ? *small : *large;
    if (auto written = writePng(from, *size, arguments[2] + "/" + *argument + ".png"); !written)
      return written;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const auto made = makeIcons(std::vector<std::string>(argv + 1, argv + argc));
  if (!made) {
    std::cerr << "halvex-png-icons: " << made.error() << '\n';
    return 1;
  }
  return 0;
}
