#include <algorithm>
#include <string>

#include "common/ascii_case.h"
#include "platform/url.h"
#include "shell/local_ui.h"

namespace hx {

bool isLocalUiDocument(std::string_view url) {
  // A '?' or '#' anywhere in a URL starts a query or a fragment, even an empty one, which the parser
  // would not report; a space or control character would be repaired by some parsers and not others.
  if (url.find_first_of("?#") != std::string_view::npos ||
      std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
    return false;
  const auto parsed = platform::Url::parse(url);
  if (!parsed)
    return false;
  const auto scheme = parsed->part(platform::UrlPart::Scheme);
  const auto host = parsed->part(platform::UrlPart::Host);
  if (!scheme || !host)
    return false;
  if (parsed->part(platform::UrlPart::User) || parsed->part(platform::UrlPart::Password) ||
      parsed->part(platform::UrlPart::Port) || url.find('@') != std::string_view::npos)
    return false;
  if (parsed->part(platform::UrlPart::Path) != "/index.html")
    return false;
  // An http host is case-insensitive; the host of a scheme the URL standard does not know is kept as written.
  const std::string lowerScheme = asciiLowercase(*scheme);
  if (lowerScheme == "halvex")
    return *host == "localhost";
  if (lowerScheme == "http")
    return asciiLowercase(*host) == "halvex.localhost";
  return false;
}

}  // namespace hx
