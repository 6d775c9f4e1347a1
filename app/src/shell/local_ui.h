// The local UI document: how it is served through the private scheme and how it is recognised.
#pragma once

#include <string_view>

#include "platform/web_window.h"

namespace hx {

// The only document the main web view may show.
inline constexpr std::string_view kLocalUiStartUrl = "halvex://localhost/index.html";

// The page may run only its inline script and style; everything from outside goes through the bridge.
inline constexpr std::string_view kLocalUiContentSecurityPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
    "connect-src 'none'; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";

// The request's URI is in the "halvex://localhost/..." form.
using LocalUiRequest = platform::SchemeRequest;
using LocalUiResponse = platform::SchemeResponse;

// Answers a request of the private scheme with the embedded page.
LocalUiResponse serveLocalUi(const LocalUiRequest& request);

// The same with a given page text; test builds swap the page through it.
LocalUiResponse serveLocalUiPage(const LocalUiRequest& request, std::string_view page);

// Whether the URL names the local UI document, in either of the two forms the engine may report.
bool isLocalUiDocument(std::string_view url);

// Whether the text is exactly {"cmd": "uiReady"}, the page's sign that it has painted and is usable.
bool isUiReadyMessage(std::string_view text);

}  // namespace hx
