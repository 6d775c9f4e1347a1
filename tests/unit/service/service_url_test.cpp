/*
 * Checks which addresses count as belonging to the service's own origin. A candidate is compared
 * by its parsed parts and not as text, and what comes back is the normalised address to fetch, or
 * nothing. The last test runs the same kind of check against the origin set at build time.
 */
#include "service/service_url.h"

#include <gtest/gtest.h>

#include "build_settings.h"

namespace hx {
namespace {

TEST(SameOriginUrl, MatchesSchemeHostAndEffectivePortOnly) {
  const std::string_view origin = "https://halvex.app";
  const std::pair<const char*, bool> cases[] = {
      {"https://halvex.app", true},
      {"https://halvex.app/", true},
      {"https://halvex.app/downloads/latest-envelope.json?x=1#frag", true},
      {"https://halvex.app:443/viewer.html", true},
      {"https://HALVEX.App/path", true},
      {"HTTPS://halvex.app/path", true},
      {"https://halvex.app:8443/", false},
      {"http://halvex.app/", false},
      {"wss://halvex.app/ws", false},
      {"https://user@halvex.app/", false},
      {"https://user:pw@halvex.app/", false},
      {"https://:pw@halvex.app/", false},
      {"https://halvex.app@evil.example/", false},
      {"https://halvex.app.evil.example/", false},
      {"https://evil.example#@halvex.app", false},
      {"https://evil.example?@halvex.app", false},
      {"https://halvex.app./", false},
      {"https://xn--hlvex-bsa.app/", false},
      {"https://hälvex.app/", false},
      {"//halvex.app/", false},
      {"/downloads/x", false},
      {"halvex.app", false},
      {"", false},
      {"https://", false},
  };
  for (const auto& [candidate, expected] : cases)
    EXPECT_EQ(sameOriginUrl(origin, candidate).has_value(), expected) << candidate;
}

TEST(SameOriginUrl, ReturnsTheNormalisedTextToFetch) {
  // The host comes back in lower case, while the written port 443 is kept, although it is the
  // default.
  EXPECT_EQ(sameOriginUrl("https://halvex.app", "https://HALVEX.APP:443/a/b?c=d"),
            "https://halvex.app:443/a/b?c=d");
}

TEST(SameOriginUrl, AnOriginWithAPortNeedsThatPort) {
  const std::string_view origin = "https://localhost:47443";
  EXPECT_TRUE(sameOriginUrl(origin, "https://localhost:47443/api/machines"));
  EXPECT_TRUE(sameOriginUrl(origin, "https://LocalHost:47443"));
  EXPECT_FALSE(sameOriginUrl(origin, "https://localhost/"));
  EXPECT_FALSE(sameOriginUrl(origin, "https://localhost:443/"));
  EXPECT_FALSE(sameOriginUrl(origin, "https://127.0.0.1:47443/"));
}

TEST(IsServiceUrl, UsesTheBuiltInOrigin) {
  const std::string origin(settings::kServiceOrigin);
  EXPECT_TRUE(isServiceUrl(origin + "/viewer.html?target=abc"));
  // The first of these would pass a plain prefix comparison and the second a substring search, so
  // both show that the host itself has to match.
  EXPECT_FALSE(isServiceUrl(origin + ".evil.example/"));
  EXPECT_FALSE(isServiceUrl("https://evil.example/" + origin));
}

}  // namespace
}  // namespace hx
