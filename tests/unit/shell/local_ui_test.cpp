/*
 * Checks how the built-in page is served and recognised. Serving matches method and address
 * exactly and gives either the page with a fixed list of headers or a plain 404. Recognising a
 * sender's address is a separate and slightly wider test, since it also takes the http form of the
 * address. The last test covers the one message by which the page says it is ready.
 */
#include "shell/local_ui.h"

#include <gtest/gtest.h>

#include "shell/embedded_page.h"

namespace hx {
namespace {

TEST(ServeLocalUi, AnswersTheDocumentWithItsHeadersInOrder) {
  const LocalUiResponse response = serveLocalUi({"GET", "halvex://localhost/index.html"});
  EXPECT_EQ(response.status, 200);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"content-type", "text/html; charset=utf-8"},
      {"cache-control", "no-store"},
      {"x-content-type-options", "nosniff"},
      {"content-security-policy",
       "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
       "connect-src "
       "'none'; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'"}};
  EXPECT_EQ(response.headers, expected);
  // Measures the expected literal, not the response. The policy is joined from several source
  // strings, so a space lost or doubled at a join would change the count from 182.
  EXPECT_EQ(expected[3].second.size(), 182u);
  EXPECT_EQ(response.body, embeddedPage());
}

// Nothing is normalised before the match: a query, a fragment or a lower-case method is enough for
// a 404. The http form is refused here too, although isLocalUiDocument accepts it as a sender.
TEST(ServeLocalUi, AnswersEverythingElseWithNotFound) {
  const LocalUiRequest cases[] = {
      {"GET", "halvex://localhost/index.html?x=1"},
      {"GET", "halvex://localhost/index.html#top"},
      {"GET", "halvex://localhost/"},
      {"GET", "halvex://localhost/other.html"},
      {"GET", "http://halvex.localhost/index.html"},
      {"POST", "halvex://localhost/index.html"},
      {"get", "halvex://localhost/index.html"},
  };
  const std::vector<std::pair<std::string, std::string>> headers{
      {"content-type", "text/plain; charset=utf-8"}, {"cache-control", "no-store"}};
  for (const auto& request : cases) {
    const LocalUiResponse response = serveLocalUi(request);
    // The request is printed on failure because the loop would otherwise not show which case
    // broke.
    EXPECT_EQ(response.status, 404) << request.method << ' ' << request.uri;
    EXPECT_EQ(response.headers, headers);
    EXPECT_EQ(response.body, "not found");
  }
}

TEST(EmbeddedPage, CarriesThisPlatformsWording) {
  // Comparing find() with npos for equality asserts that the text is absent, and for inequality
  // that it is present.
  const std::string_view page = embeddedPage();
  EXPECT_NE(page.find("<html"), std::string_view::npos);
  EXPECT_EQ(page.find("start with Windows"), std::string_view::npos);
  EXPECT_EQ(page.find("sign in to Windows"), std::string_view::npos);
  EXPECT_NE(page.find("Start Halvex when you log in, so this PC is reachable after a reboot."),
            std::string_view::npos);
  // Only generic font families: each named one the desktop lacks slows the first layout.
  for (const char* family : {"Georgia", "Segoe UI", "SF Mono", "Newsreader", "'Inter'"})
    EXPECT_EQ(page.find(family), std::string_view::npos) << family;
  EXPECT_NE(page.find("--font-heading:serif;"), std::string_view::npos);
  EXPECT_NE(page.find("--font-sans:sans-serif;"), std::string_view::npos);
  EXPECT_NE(page.find("--font-mono:monospace;"), std::string_view::npos);
  // Compiled in minified: the engine parses every byte before the first frame.
  EXPECT_EQ(page.find("<!--"), std::string_view::npos);
  // A line break followed by two spaces would be indentation left over from the readable source.
  EXPECT_EQ(page.find("\n  "), std::string_view::npos);
}

// The address is parsed before it is compared, so "/./" is resolved and the http form may be in
// capitals, while the host of the halvex form must be in lower case. Any port, user name, query or
// fragment is refused, even when it changes nothing: ":80" is the default for http, and a bare "#"
// or "?" is empty. Spaces or line breaks around the address are not trimmed away.
TEST(IsLocalUiDocument, AcceptsOnlyTheDocumentInEitherForm) {
  const std::pair<const char*, bool> cases[] = {
      {"halvex://localhost/index.html", true},
      {"http://halvex.localhost/index.html", true},
      {"HTTP://HALVEX.LOCALHOST/index.html", true},
      {"halvex://localhost/./index.html", true},
      {"halvex://localhost/index.html#top", false},
      {"halvex://localhost/index.html#", false},
      {"halvex://localhost/index.html?", false},
      {"halvex://localhost/index.html?a=b", false},
      {"halvex://localhost:80/index.html", false},
      {"http://halvex.localhost:8080/index.html", false},
      {"http://halvex.localhost:80/index.html", false},
      {"halvex://user@localhost/index.html", false},
      {"halvex://user:pw@localhost/index.html", false},
      {"http://:pw@halvex.localhost/index.html", false},
      {"halvex://localhost/", false},
      {"halvex://localhost/Index.html", false},
      {"halvex://localhost/index.html/", false},
      {"halvex://LOCALHOST/index.html", false},
      {"halvex://halvex.localhost/index.html", false},
      {"http://localhost/index.html", false},
      {"https://halvex.localhost/index.html", false},
      {"file:///index.html", false},
      {"about:blank", false},
      {"", false},
      {"not a url", false},
      {" halvex://localhost/index.html", false},
      {"halvex://localhost/index.html\n", false},
  };
  // The quotes in the failure text make the empty address, the leading space and the trailing line
  // break visible.
  for (const auto& [url, expected] : cases)
    EXPECT_EQ(isLocalUiDocument(url), expected) << '"' << url << '"';
}

// The text is read as JSON, so spaces between tokens do not matter, but the object must hold cmd
// and nothing else. With an id added, the same command is no longer the readiness message. An
// array, a bare string, an empty text or an unclosed object gives false.
TEST(IsUiReadyMessage, IsExactlyOneCmdMember) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"cmd":"uiReady"})", true},
      {R"( { "cmd" : "uiReady" } )", true},
      {R"({"cmd":"uiReady","id":1})", false},
      {R"({"cmd":"uiready"})", false},
      {R"({"cmd":["uiReady"]})", false},
      {R"({"command":"uiReady"})", false},
      {R"(["uiReady"])", false},
      {R"("uiReady")", false},
      {R"({})", false},
      {"", false},
      {R"({"cmd":"uiReady")", false},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(isUiReadyMessage(text), expected) << text;
}

}  // namespace
}  // namespace hx
