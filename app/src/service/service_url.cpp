#include "service/service_url.h"

#include <algorithm>

#include "build_settings.h"
#include "common/curl_url.h"

namespace hx {

namespace {

struct UrlParts {
  std::string scheme;
  std::optional<std::string> host;
  std::optional<std::string> port;
  bool hasCredentials = false;
  std::string printed;
};

// Absolute URLs only. ASCII hosts are lowercased, also in the printed URL, and any other host is refused.
std::optional<UrlParts> parse(std::string_view text) {
  auto url = CurlUrl::parse(text, CURLU_NON_SUPPORT_SCHEME);
  if (!url)
    return std::nullopt;
  UrlParts parts;
  auto scheme = url->part(CURLUPART_SCHEME);
  if (!scheme)
    return std::nullopt;
  parts.scheme = asciiLowercase(*scheme);
  if (auto host = url->part(CURLUPART_HOST)) {
    if (std::ranges::any_of(*host, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      return std::nullopt;
    parts.host = asciiLowercase(*host);
    if (!url->setPart(CURLUPART_HOST, *parts.host))
      return std::nullopt;
  }
  parts.port = url->part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto user = url->part(CURLUPART_USER);
  parts.hasCredentials = (user && !user->empty()) || url->part(CURLUPART_PASSWORD).has_value();
  auto printed = url->part(CURLUPART_URL);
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
