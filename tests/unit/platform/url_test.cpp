// The URL reading that the service checks stand on, written once and run on both systems: libcurl's on
// Linux, the strict grammar checked against WinHTTP's split on Windows.
#include "platform/url.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <optional>
#include <string>
#include <tuple>

namespace hx::platform {
namespace {

using Text = std::optional<std::string>;

struct Reading {
  const char* url;
  Text whole, scheme, user, password, host, port, effectivePort, path, query, fragment;
};

TEST(Url, SplitsAndPrintsAnAbsoluteUrl) {
  // The printed form is tidied, and not merely echoed. Dot segments are folded, so "/a/./b/../c"
  // becomes "/a/c"; climbing past the root stops there, so "/../../a" becomes "/a"; and a missing
  // path becomes "/". The host keeps the case it was written in, so a caller comparing hosts has
  // to allow for that.
  const Reading cases[] = {
      {"https://User:Pw@Example.COM:8443/a/./b/../c?x=1#frag",
       "https://User:Pw@Example.COM:8443/a/c?x=1#frag", "https", "User", "Pw", "Example.COM", "8443", "8443",
       "/a/c", "x=1", "frag"},
      {"https://example.com", "https://example.com/", "https", {}, {}, "example.com", {}, "443", "/", {}, {}},
      {"http://example.com/x/",
       "http://example.com/x/",
       "http",
       {},
       {},
       "example.com",
       {},
       "80",
       "/x/",
       {},
       {}},
      {"https://localhost:47443/api/machines?limit=5",
       "https://localhost:47443/api/machines?limit=5",
       "https",
       {},
       {},
       "localhost",
       "47443",
       "47443",
       "/api/machines",
       "limit=5",
       {}},
      {"https://:pw@example.com/",
       "https://:pw@example.com/",
       "https",
       "",
       "pw",
       "example.com",
       {},
       "443",
       "/",
       {},
       {}},
      {"https://example.com/../../a",
       "https://example.com/a",
       "https",
       {},
       {},
       "example.com",
       {},
       "443",
       "/a",
       {},
       {}},
      {"halvex://localhost/index.html",
       "halvex://localhost/index.html",
       "halvex",
       {},
       {},
       "localhost",
       {},
       {},
       "/index.html",
       {},
       {}},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.url);
    const auto url = Url::parse(expected.url);
    // Fatal on purpose, because the lines below dereference the result. It ends the whole test, so
    // later rows do not run after a refusal.
    ASSERT_TRUE(url);
    EXPECT_EQ(url->part(UrlPart::Whole), expected.whole);
    EXPECT_EQ(url->part(UrlPart::Scheme), expected.scheme);
    EXPECT_EQ(url->part(UrlPart::User), expected.user);
    EXPECT_EQ(url->part(UrlPart::Password), expected.password);
    EXPECT_EQ(url->part(UrlPart::Host), expected.host);
    EXPECT_EQ(url->part(UrlPart::Port), expected.port);
    // The written port wins, and otherwise the scheme supplies one: 443 for https, 80 for http.
    // The halvex scheme has no default, so its effective port stays unset.
    EXPECT_EQ(url->effectivePort(), expected.effectivePort);
    EXPECT_EQ(url->part(UrlPart::Path), expected.path);
    EXPECT_EQ(url->part(UrlPart::Query), expected.query);
    EXPECT_EQ(url->part(UrlPart::Fragment), expected.fragment);
  }
}

// "Neither a query nor a fragment" must not be met by a URL that ends in '?' or '#'.
TEST(Url, AnEmptyQueryOrFragmentIsStillThere) {
  // Each row holds the text, then the expected query, then the expected fragment. In "/?#" both
  // delimiters are there with nothing after them, so both parts are "" and not unset.
  const std::tuple<const char*, Text, Text> cases[] = {
      {"https://example.com/?", "", {}},  {"https://example.com/#", {}, ""},
      {"https://example.com/?#", "", ""}, {"https://example.com/a?b#", "b", ""},
      {"https://example.com/a", {}, {}},
  };
  for (const auto& [text, query, fragment] : cases) {
    SCOPED_TRACE(text);
    const auto url = Url::parse(text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->part(UrlPart::Query), query);
    EXPECT_EQ(url->part(UrlPart::Fragment), fragment);
  }
  // Resolving changes the object in place, so the second reference is resolved against the result
  // of the first. A fragment comes from the reference alone: "/b#" replaces "top" with an empty
  // one, and "/c" then leaves none.
  auto resolved = Url::parse("https://example.com/a#top");
  ASSERT_TRUE(resolved);
  ASSERT_TRUE(resolved->resolve("/b#"));
  EXPECT_EQ(resolved->part(UrlPart::Fragment), "");
  ASSERT_TRUE(resolved->resolve("/c"));
  EXPECT_EQ(resolved->part(UrlPart::Fragment), std::nullopt);
}

TEST(Url, RefusesWhatIsNotAnAbsoluteUrl) {
  // Relative forms are refused for want of a scheme, even "//example.com/", which does name a
  // host. The port has to be a number that fits 16 bits, so 99999 fails. Spaces and line breaks
  // are refused and not escaped.
  for (const char* text : {"", "example.com", "/downloads/x", "//example.com/", "https://exa mple.com/",
                           "https://example.com:99999/", "https://example.com:port/",
                           "https://example.com/a b", "https://example.com/\n"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
}

TEST(Url, ResolvesAReferenceAsARedirectTargetIs) {
  // The base path is "/api/update", so a relative reference replaces the last segment:
  // "downloads/x.exe" lands in "/api/downloads/". "?q=1" keeps the path but drops the old query
  // and fragment. "//other.example/y" keeps only the scheme, so port 47443 is not carried over to
  // the other host.
  const std::pair<const char*, const char*> cases[] = {
      {"/downloads/x.exe", "https://localhost:47443/downloads/x.exe"},
      {"downloads/x.exe", "https://localhost:47443/api/downloads/x.exe"},
      {"../../../downloads/x.exe", "https://localhost:47443/downloads/x.exe"},
      {"?q=1", "https://localhost:47443/api/update?q=1"},
      {"//other.example/y", "https://other.example/y"},
      {"https://other.example:8443/y#z", "https://other.example:8443/y#z"},
  };
  for (const auto& [reference, expected] : cases) {
    // Parsed afresh for each row, since the previous resolve has already changed its object.
    auto url = Url::parse("https://localhost:47443/api/update?old=1#top");
    ASSERT_TRUE(url);
    ASSERT_TRUE(url->resolve(reference)) << reference;
    EXPECT_EQ(url->part(UrlPart::Whole), expected) << reference;
  }
}

TEST(Url, ANewHostIsPrinted) {
  auto url = Url::parse("https://HALVEX.App:443/a?b");
  ASSERT_TRUE(url);
  // Only the host is swapped. The port stays printed even though 443 is the default for https, and
  // the path and query are kept.
  ASSERT_TRUE(url->setHost("halvex.app"));
  EXPECT_EQ(url->part(UrlPart::Whole), "https://halvex.app:443/a?b");
}

#ifdef _WIN32
// What libcurl repairs, accepts or reads in its own way, the Windows reading refuses, so that no URL passes a
// check on one reading and is fetched on another.
TEST(Url, TheStrictReadingRefusesWhatReadersMightSplitApart) {
  // Among these are a second "@" or "#", which leaves two places to split; "%zz", which is no
  // valid escape; "%2e%2e", which is ".." in disguise; port 0; and addresses with no host at all.
  for (const char* text :
       {"https://exa\\mple.com/", "https://example.com\\@evil.example/", "https://hälvex.app/",
        "https://a@b@example.com/", "https://example.com/%zz", "https://example.com/%2e%2e/x",
        "https://example.com/a#b#c", "https://exa%6dple.com/", "https://example.com:0/",
        "https://example.com/{x}", "https:///path", "javascript:alert(1)"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
  // Wine's WinHttpCrackUrl splits an IPv6 address at its first colon (host "[", port 0), so there the
  // grammar's host "[::1]" is refused rather than checked while another is fetched.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    EXPECT_FALSE(Url::parse("https://[::1]:47443/x"));
  }

  // A refused change has to leave the object as it was, which the last line checks by printing it.
  // The slash in "evil.example/" would end the host and begin a path, so it is not accepted as a
  // host.
  auto url = Url::parse("https://localhost:47443/");
  ASSERT_TRUE(url);
  EXPECT_FALSE(url->resolve("/a\\b"));
  EXPECT_FALSE(url->setHost("evil.example/"));
  EXPECT_EQ(url->part(UrlPart::Whole), "https://localhost:47443/");
}
#endif

}  // namespace
}  // namespace hx::platform
