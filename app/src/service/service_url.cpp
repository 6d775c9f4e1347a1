#include "service/service_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "build_settings.h"

namespace hx {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

struct UrlParts {
  std::string scheme;
  std::optional<std::string> host;
  std::optional<std::string> port;
  bool hasCredentials = false;
  std::string printed;
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr)
    return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::string asciiLower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return text;
}

// Absolute URLs only. The parser neither lowercases hosts nor handles international names reliably, so
// ASCII hosts are lowercased here and any other host is refused.
std::optional<UrlParts> parse(std::string_view text) {
  Url url(curl_url());
  if (!url)
    return std::nullopt;
  const std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  UrlParts parts;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  if (!scheme)
    return std::nullopt;
  parts.scheme = asciiLower(*scheme);
  if (auto host = part(url.get(), CURLUPART_HOST)) {
    if (std::ranges::any_of(*host, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      return std::nullopt;
    parts.host = asciiLower(*host);
    if (curl_url_set(url.get(), CURLUPART_HOST, parts.host->c_str(), 0) != CURLUE_OK)
      return std::nullopt;
  }
  parts.port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto user = part(url.get(), CURLUPART_USER);
  parts.hasCredentials = (user && !user->empty()) || part(url.get(), CURLUPART_PASSWORD).has_value();
  auto printed = part(url.get(), CURLUPART_URL);
  if (!printed)
    return std::nullopt;
  parts.printed = std::move(*printed);
  return parts;
}

}  // namespace

std::optional<std::string> sameOriginUrl(std::string_view origin, std::string_view candidate) {
  const auto base = parse(origin);
  auto checked = parse(candidate);
  if (!base || !checked)
    return std::nullopt;
  if (checked->scheme != base->scheme || checked->host != base->host || checked->port != base->port ||
      checked->hasCredentials)
    return std::nullopt;
  return std::move(checked->printed);
}

bool isServiceUrl(std::string_view candidate) {
  return sameOriginUrl(settings::kServiceOrigin, candidate).has_value();
}

}  // namespace hx
