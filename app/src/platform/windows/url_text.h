// URLs read strictly by the generic URL grammar, with nothing repaired: a character the grammar does not
// allow where it stands refuses the whole URL, so that no two readers can split an accepted one differently.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hx::platform {

// An absolute URL with an authority ("scheme://host..."). The scheme is lowercased; a port is kept as its
// number; the path has its dot segments removed and is at least "/".
struct UrlText {
  std::string scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host;
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

std::optional<UrlText> parseUrlText(std::string_view text);

// The URL as it is fetched: every part in the grammar's order.
std::string printUrlText(const UrlText& url);
// What follows the authority in the printed URL: the path, then the query and the fragment if any.
std::string printUrlTail(const UrlText& url);

// The target of a reference (absolute, "//authority...", "/path", "path", "?query" or "#fragment") seen
// from the base.
std::optional<UrlText> resolveUrlText(const UrlText& base, std::string_view reference);

// Whether a host is one the grammar's reader and every HTTP client read alike: ASCII letters, digits, '-',
// '.' and '_', or an IPv6 address in brackets.
bool plainHost(std::string_view host);

}  // namespace hx::platform
