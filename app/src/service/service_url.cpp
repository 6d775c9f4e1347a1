/*
 * Decides whether two URLs share an origin. Both go through the same parse, which reduces each to
 * comparable parts plus its printed form; sameOriginUrl compares the parts and hands back the
 * printed candidate. A URL that fails to parse matches nothing.
 */
#include "service/service_url.h"

#include <algorithm>

#include "build_settings.h"
#include "common/ascii_case.h"
#include "platform/url.h"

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
  auto url = platform::Url::parse(text);
  if (!url)
    return std::nullopt;
  UrlParts parts;
  auto scheme = url->part(platform::UrlPart::Scheme);
  if (!scheme)
    return std::nullopt;
  parts.scheme = asciiLowercase(*scheme);
  if (auto host = url->part(platform::UrlPart::Host)) {
    if (std::ranges::any_of(*host, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      return std::nullopt;
    // Written back into the URL so that the text printed below carries the same lowercase host
    // that is compared.
    parts.host = asciiLowercase(*host);
    if (!url->setHost(*parts.host))
      return std::nullopt;
  }
  parts.port = url->effectivePort();
  auto user = url->part(platform::UrlPart::User);
  // An empty user name is let through, but a password counts as soon as the part is present, even
  // if empty.
  parts.hasCredentials = (user && !user->empty()) || url->part(platform::UrlPart::Password).has_value();
  auto printed = url->part(platform::UrlPart::Whole);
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
  // Host and port are optionals, so two missing ones compare equal.
  if (checked->scheme != base->scheme || checked->host != base->host || checked->port != base->port ||
      checked->hasCredentials)
    return std::nullopt;
  return std::move(checked->printed);
}

bool isServiceUrl(std::string_view candidate) {
  return sameOriginUrl(settings::kServiceOrigin, candidate).has_value();
}

}  // namespace hx
