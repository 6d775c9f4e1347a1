/*
 * Hands an address to the desktop's default handler for its scheme and turns a GLib error into a
 * failure text.
 */
#include <gio/gio.h>

#include <string>

#include "platform/open_uri.h"

namespace hx::platform {

Outcome openUriWithDefaultHandler(std::string_view uri) {
  GError* error = nullptr;
  const std::string text(uri);
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error))
    return {};
  // Copied before the error is cleared, which frees its message; the fallback text covers an error
  // without one.
  std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return failure(std::move(message));
}

std::string homePageOpenFailure(std::string_view failure) {
  return "couldn't open the Halvex home page: " + std::string(failure);
}

// The desktop's default handler is how a browser is started here.
Outcome startBrowserAt(std::string_view address) {
  return openUriWithDefaultHandler(address);
}

}  // namespace hx::platform
