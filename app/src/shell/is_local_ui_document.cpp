#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "shell/local_ui.h"

namespace hx {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr)
    return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::string lowercaseAscii(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return text;
}

}  // namespace

bool isLocalUiDocument(std::string_view url) {
  // A '?' or '#' anywhere in a URL starts a query or a fragment, even an empty one, which the parser
  // would not report; a space or control character would be repaired by some parsers and not others.
  if (url.find_first_of("?#") != std::string_view::npos ||
      std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
    return false;
  UrlHandle handle(curl_url(), curl_url_cleanup);
  if (!handle)
    return false;
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  const auto scheme = part(handle.get(), CURLUPART_SCHEME);
  const auto host = part(handle.get(), CURLUPART_HOST);
  if (!scheme || !host)
    return false;
  if (part(handle.get(), CURLUPART_USER) || part(handle.get(), CURLUPART_PASSWORD) ||
      part(handle.get(), CURLUPART_PORT) || text.find('@') != std::string::npos)
    return false;
  if (part(handle.get(), CURLUPART_PATH) != "/index.html")
    return false;
  // An http host is case-insensitive; the host of a scheme the URL standard does not know is kept as written.
  const std::string lowerScheme = lowercaseAscii(*scheme);
  if (lowerScheme == "halvex")
    return *host == "localhost";
  if (lowerScheme == "http")
    return lowercaseAscii(*host) == "halvex.localhost";
  return false;
}

}  // namespace hx
