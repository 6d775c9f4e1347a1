/*
 * Serves the embedded page for one exact GET request and answers 404 to everything else, with the
 * page text passed in so that both entry points share the same rules.
 */
#include "shell/embedded_page.h"
#include "shell/local_ui.h"

namespace hx {

LocalUiResponse serveLocalUiPage(const LocalUiRequest& request, std::string_view page) {
  if (request.method == "GET" && request.uri == kLocalUiStartUrl) {
    return LocalUiResponse{200,
                           {{"content-type", "text/html; charset=utf-8"},
                            {"cache-control", "no-store"},
                            {"x-content-type-options", "nosniff"},
                            {"content-security-policy", std::string(kLocalUiContentSecurityPolicy)}},
                           std::string(page)};
  }
  return LocalUiResponse{
      404, {{"content-type", "text/plain; charset=utf-8"}, {"cache-control", "no-store"}}, "not found"};
}

LocalUiResponse serveLocalUi(const LocalUiRequest& request) {
  return serveLocalUiPage(request, embeddedPage());
}

}  // namespace hx
