/*
 * Parses, prints and resolves URLs by character tests on string views. parseUrlText takes the
 * scheme off, cuts the remainder into Pieces, then lets readAuthority and readTail check the
 * pieces and fill a UrlText. resolveUrlText merges a relative reference with its base and sends
 * the result through the same readTail, so a resolved URL meets the same rules as a parsed one.
 * When a check fails the half-filled UrlText is dropped and the caller gets none.
 */
#include "platform/windows/url_text.h"

#include <algorithm>
#include <charconv>

#include "common/ascii_case.h"

namespace hx::platform {

namespace {

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
// ':', '/', '?' and '@' are not in this set: they divide a URL, so each caller of onlyAllowed
// names those its part may hold.
bool isSubDelimiter(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is one of `alsoAllowed`, unreserved, a sub-delimiter or part of a whole percent escape.
bool onlyAllowed(std::string_view text, std::string_view alsoAllowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" at the end is refused, while in "%41" i + 2 is
      // 2, below the size of 3.
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
        return false;
      i += 2;
    } else if (!isUnreserved(c) && !isSubDelimiter(c) && alsoAllowed.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool validScheme(std::string_view scheme) {
  return !scheme.empty() && isAlpha(scheme.front()) && std::ranges::all_of(scheme, [](char c) {
    return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

// An escaped dot would become a dot segment in a reader that unescapes before it removes them.
bool validPath(std::string_view path) {
  return onlyAllowed(path, ":@/") && asciiLowercase(std::string(path)).find("%2e") == std::string::npos;
}

// Moves the path segment by segment from input to output, and ".." takes the last segment back off
// output. For "/a/b/../c", output grows to "/a/b", "/../c" cuts it to "/a" and leaves "/c", and
// the result is "/a/c". A ".." with nothing left to remove is dropped, so "/../x" gives "/x".
std::string removeDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      // Two characters go, not three: the second slash stays to begin the next segment.
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // A final "/.." has no slash after it to keep, so one is put in: "/a/.." becomes "/", not an
      // empty path.
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const auto last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 to pass over the segment's own leading slash; without that the
      // segment would be empty and the loop would never end.
      const auto next = input.find('/', 1);
      const auto segment = input.substr(0, next);
      output += segment;
      input.remove_prefix(segment.size());
    }
  }
  return output.empty() ? "/" : output;
}

// Views into the text that was split, which must outlive them. An absent part differs from an
// empty one: "/p?" has an empty query, "/p" has none.
struct Pieces {
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// Splits what follows the scheme (or a whole relative reference) at "//", '?' and '#'.
Pieces splitPieces(std::string_view rest) {
  Pieces pieces;
  // The fragment comes off first, since it may hold '?' and '/': in "/p#a?b" the fragment is "a?b"
  // and there is no query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    pieces.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    pieces.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    pieces.authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  pieces.path = rest;
  return pieces;
}

bool readAuthority(std::string_view authority, UrlText& url) {
  // The first '@' ends the user information. A second one would be left in the host, where
  // plainHost refuses it.
  if (const auto at = authority.find('@'); at != std::string_view::npos) {
    const auto userinfo = authority.substr(0, at);
    if (!onlyAllowed(userinfo, ":"))
      return false;
    // The first colon divides user and password, so "a:b:c" is user "a" with password "b:c".
    const auto colon = userinfo.find(':');
    url.user = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos)
      url.password = std::string(userinfo.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // A colon before the closing bracket belongs to an IPv6 address: "[::1]" has no port,
  // "[::1]:8080" has 8080.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    const auto digits = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
    // "host:" is accepted as having no port, and is printed without the colon.
    if (!digits.empty()) {
      unsigned int port = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      // Signs, trailing characters, overflow and 0 are refused. Leading zeros vanish when the
      // number is printed again: "0080" is kept as "80".
      if (error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535)
        return false;
      url.port = std::to_string(port);
    }
  }
  url.host = std::string(authority);
  return plainHost(url.host);
}

// Writes the query and fragment only when the pieces have them, so a caller that reuses a UrlText
// must reset both first.
bool readTail(const Pieces& pieces, UrlText& url) {
  if (!validPath(pieces.path) || (pieces.query && !onlyAllowed(*pieces.query, ":@/?")) ||
      (pieces.fragment && !onlyAllowed(*pieces.fragment, ":@/?")))
    return false;
  url.path = removeDotSegments(pieces.path);
  if (pieces.query)
    url.query = std::string(*pieces.query);
  if (pieces.fragment)
    url.fragment = std::string(*pieces.fragment);
  return true;
}

// A colon counts only before any '/', '?' or '#': "a/b:c" and "?t=1:2" have no scheme, but "a:b"
// has the scheme "a".
std::optional<std::string_view> schemeOf(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(0, colon).find_first_of("/?#") != std::string_view::npos)
    return std::nullopt;
  return text.substr(0, colon);
}

}  // namespace

bool plainHost(std::string_view host) {
  // "[]" fails the size test and then the plain test below, which does not allow brackets.
  if (host.starts_with('[') && host.ends_with(']') && host.size() > 2) {
    return std::ranges::all_of(host.substr(1, host.size() - 2),
                               [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
  }
  return !host.empty() && std::ranges::all_of(host, [](char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_';
  });
}

std::optional<UrlText> parseUrlText(std::string_view text) {
  const auto scheme = schemeOf(text);
  if (!scheme || !validScheme(*scheme))
    return std::nullopt;
  const auto pieces = splitPieces(text.substr(scheme->size() + 1));
  // "mailto:x" stops here, as no "//" follows its scheme.
  if (!pieces.authority)
    return std::nullopt;
  UrlText url;
  url.scheme = asciiLowercase(std::string(*scheme));
  if (!readAuthority(*pieces.authority, url) || !readTail(pieces, url))
    return std::nullopt;
  return url;
}

std::string printUrlText(const UrlText& url) {
  std::string text = url.scheme + "://";
  if (url.user) {
    text += *url.user;
    if (url.password)
      text += ':' + *url.password;
    text += '@';
  }
  text += url.host;
  if (url.port)
    text += ':' + *url.port;
  return text + printUrlTail(url);
}

std::string printUrlTail(const UrlText& url) {
  std::string tail = url.path;
  if (url.query)
    tail += '?' + *url.query;
  if (url.fragment)
    tail += '#' + *url.fragment;
  return tail;
}

std::optional<UrlText> resolveUrlText(const UrlText& base, std::string_view reference) {
  if (schemeOf(reference))
    return parseUrlText(reference);
  const auto pieces = splitPieces(reference);
  if (pieces.authority)
    return parseUrlText(base.scheme + ":" + std::string(reference));
  UrlText target = base;
  // The copied query and fragment must go before readTail, or those of the base would survive a
  // reference without them.
  target.query.reset();
  target.fragment.reset();
  Pieces merged = pieces;
  std::string path;
  if (pieces.path.empty()) {
    path = base.path;
    // An empty path keeps the base's path, and its query too unless the reference brings its own:
    // from "/p?q", "#f" gives "/p?q#f" and "?r" gives "/p?r".
    if (!pieces.query && base.query)
      merged.query = *base.query;
  } else if (pieces.path.starts_with('/')) {
    path = pieces.path;
  } else {
    // Replaces what follows the base's last slash: "../c" seen from "/a/b/d" becomes "/a/b/../c",
    // which readTail reduces to "/a/c".
    path = base.path.substr(0, base.path.rfind('/') + 1) + std::string(pieces.path);
  }
  // A view of the local string, which therefore has to live until readTail has copied it.
  merged.path = path;
  if (!readTail(merged, target))
    return std::nullopt;
  return target;
}

}  // namespace hx::platform
