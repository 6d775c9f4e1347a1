/*
 * Checks the rules around a viewer window: reading its credential, writing it out as hand-off
 * text, seeding it into the page's session storage, judging where the window may navigate, and
 * building its address and title. One sample credential serves the hand-off and seeding tests; its
 * ticket holds a quote and a closing script tag, so both outputs must escape the quote and leave
 * the tag as it is. Those outputs are compared as exact text, so a change of member order or
 * spacing fails. No window is opened and nothing waits, since times are passed in as values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "build_settings.h"
#include "viewer/viewer_credential.h"
#include "viewer/viewer_launch.h"
#include "viewer/viewer_page.h"

namespace hx {
namespace {

using nlohmann::json;

// The name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores, so it must keep to those and be unique.
struct CredentialCase {
  const char* name;
  std::string text;
  std::optional<double> expiresAt;  // none: refused
};

class CredentialReading : public testing::TestWithParam<CredentialCase> {};

TEST_P(CredentialReading, FollowsTheRecordRules) {
  const auto read = parseViewerCredential(GetParam().text);
  // On a mismatch the message gives the reader's own error, or "read" when a text that should be
  // refused was accepted.
  ASSERT_EQ(read.has_value(), GetParam().expiresAt.has_value()) << (read ? "read" : read.error());
  // The expected expiries, such as 1500 and -2.25, are exact in binary, so plain equality is right
  // for these doubles.
  if (read)
    EXPECT_EQ(read->refreshExpiresAt, *GetParam().expiresAt);
  else
    EXPECT_EQ(read.error().find("tk-secret"), std::string::npos) << "a failure never quotes the text";
}

// Two forms are accepted: an object, whose unknown members are skipped, and an array of five
// values with the expiry last, where 1.5e3 reads as 1500. A missing or repeated member, a wrong
// type or anything after the value is refused. Empty texts and a negative expiry are not, since
// the reader judges the shape and leaves the meaning to its caller.
INSTANTIATE_TEST_SUITE_P(
    Viewer, CredentialReading,
    testing::Values(
        CredentialCase{
            "complete",
            R"({"ticket":"tk-secret","deviceId":"d","refreshId":"r","refreshToken":"t","refreshExpiresAt":5})",
            5.0},
        CredentialCase{
            "other_members_ignored",
            R"({"ticket":"t","deviceId":"","refreshId":"r","refreshToken":"t","refreshExpiresAt":1,"x":[]})",
            1.0},
        CredentialCase{"empty_values_are_for_the_caller_to_judge",
                       R"({"ticket":"","deviceId":"","refreshId":"","refreshToken":"","refreshExpiresAt":0})",
                       0.0},
        CredentialCase{"array_form", R"(["t","d","r","tk",1.5e3])", 1500.0},
        CredentialCase{
            "negative_fraction",
            R"({"ticket":"t","deviceId":"d","refreshId":"r","refreshToken":"t","refreshExpiresAt":-2.25})",
            -2.25},
        CredentialCase{
            "after_a_byte_order_mark",
            "\xEF\xBB\xBF"
            R"({"ticket":"tk-secret","deviceId":"d","refreshId":"r","refreshToken":"t","refreshExpiresAt":5})",
            std::nullopt},
        CredentialCase{"missing_member",
                       R"({"ticket":"tk-secret","deviceId":"d","refreshId":"r","refreshToken":"t"})",
                       std::nullopt},
        CredentialCase{
            "repeated_member",
            R"({"ticket":"tk-secret","ticket":"tk-secret","deviceId":"d","refreshId":"r","refreshToken":"t","refreshExpiresAt":5})",
            std::nullopt},
        CredentialCase{
            "expiry_as_text",
            R"({"ticket":"t","deviceId":"d","refreshId":"r","refreshToken":"t","refreshExpiresAt":"5"})",
            std::nullopt},
        CredentialCase{
            "ticket_as_number",
            R"({"ticket":7,"deviceId":"d","refreshId":"r","refreshToken":"t","refreshExpiresAt":5})",
            std::nullopt},
        CredentialCase{
            "expiry_beyond_a_double",
            R"({"ticket":"tk-secret","deviceId":"d","refreshId":"r","refreshToken":"t","refreshExpiresAt":1e400})",
            std::nullopt},
        CredentialCase{"array_too_short", R"(["t","d","r","tk"])", std::nullopt},
        CredentialCase{"text_after_the_value", R"(["t","d","r","tk",1] x)", std::nullopt},
        CredentialCase{"unterminated", R"({"ticket":"tk-secret)", std::nullopt},
        CredentialCase{"empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The reader throws on such a number rather than reporting a parse error; it used to escape the call.
TEST(TicketAnswer, ANumberBeyondADoubleIsUnreadable) {
  // 1e400 is correct JSON, but a double ends near 1.8e308.
  const auto read = readTicketAnswer(
      R"({"ticket":"tk","deviceId":"d","refreshId":"r","refreshToken":"t","refreshExpiresAt":1e400})");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(),
            "the server returned an unreadable session ticket: a number in the JSON is out of range");
}

TEST(TicketAnswer, NestingPastTheLimitIsUnreadable) {
  // Balanced brackets keep the whole answer well-formed, so the depth alone makes it unreadable.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const auto read = readTicketAnswer(R"({"ticket":"tk","deviceId":)" + deep +
                                     R"(,"refreshId":"r","refreshToken":"t","refreshExpiresAt":1})");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "the server returned an unreadable session ticket: nested deeper than 512 levels");
}

// The expiry's half second is exact in a double, so the value read back can be compared for
// equality.
ViewerCredential sample() {
  return {.ticket = "tk\"1</script>",
          .deviceId = "alice-desk",
          .refreshId = "rid",
          .refreshToken = "rt",
          .refreshExpiresAt = 1765000000.5};
}

TEST(ViewerHandOff, IsOneCompactObjectInTheFixedOrderThatReadsBack) {
  const std::string text = viewerHandOffText(sample());
  EXPECT_EQ(text,
            R"({"ticket":"tk\"1</script>","deviceId":"alice-desk","refreshId":"rid","refreshToken":"rt",)"
            R"("refreshExpiresAt":1765000000.5})");
  // Reading the text back ties the writer to parseViewerCredential: a change to one that the other
  // does not follow fails here.
  const auto back = parseViewerCredential(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ticket, sample().ticket);
  EXPECT_EQ(back->refreshExpiresAt, sample().refreshExpiresAt);

  // JSON cannot write infinity, so null takes its place and the text stays valid JSON.
  ViewerCredential endless = sample();
  endless.refreshExpiresAt = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(viewerHandOffText(endless).ends_with(R"("refreshExpiresAt":null})"));
}

// The ticket and the refresh record are guarded separately, so one that is already stored stays
// while the other is still written. The record shortens its member names (refreshId becomes id,
// refreshToken becomes token) and lists them alphabetically, unlike the hand-off. It goes through
// JSON.stringify because session storage keeps only text.
TEST(ViewerSeeding, WritesOnlyOnTheServiceOriginAndNeverOverwrites) {
  // dump adds the quotes and escapes that turn the origin into a string the script can compare
  // with.
  const std::string origin = json(std::string(settings::kServiceOrigin)).dump();
  const std::string expected =
      "if(location.origin===" + origin +
      R"JS(){try{if(!sessionStorage.getItem('hx_viewer_ticket'))sessionStorage.setItem('hx_viewer_ticket',)JS"
      R"JS("tk\"1</script>");if(!sessionStorage.getItem('hx_viewer_refresh'))sessionStorage.setItem()JS"
      R"JS('hx_viewer_refresh',JSON.stringify({"deviceId":"alice-desk","expiresAt":1765000000.5,"id":"rid",)JS"
      R"JS("token":"rt"}));}catch(e){}})JS";
  EXPECT_EQ(viewerSeedingScript(sample()), expected);
}

// Another scheme or port, or a user name before the host, is enough for Cancel even when the path
// is viewer.html. On the service origin the path decides: the viewer page and its script stay, the
// portal and index pages close the window. The home page opens only when bare, with or without the
// final slash and in any letter case; an empty '?' or '#', or port 443 written out, already makes
// it Cancel.
TEST(ViewerNavigationPolicy, KeepsTheWindowOnTheServiceOrigin) {
  const std::string origin(settings::kServiceOrigin);
  const struct {
    std::string url;
    ViewerNavigation expected;
  } cases[] = {
      {origin + "/viewer.html?target=alice-desk", ViewerNavigation::Allow},
      {origin + "/assets/viewer.js", ViewerNavigation::Allow},
      {origin + "/app/portal.html", ViewerNavigation::CancelAndClose},
      {origin + "/index.html?from=viewer", ViewerNavigation::CancelAndClose},
      {"https://localhost:47444/viewer.html", ViewerNavigation::Cancel},
      {"https://user@localhost:47443/viewer.html", ViewerNavigation::Cancel},
      {"http://localhost:47443/viewer.html", ViewerNavigation::Cancel},
      {"https://example.test/", ViewerNavigation::Cancel},
      {"javascript:alert(1)", ViewerNavigation::Cancel},
      {"https://halvex.app/", ViewerNavigation::OpenHomePage},
      {"https://HALVEX.app", ViewerNavigation::OpenHomePage},
      {"https://halvex.app/#top", ViewerNavigation::Cancel},
      {"https://halvex.app/?q=1", ViewerNavigation::Cancel},
      {"https://halvex.app/#", ViewerNavigation::Cancel},
      {"https://halvex.app/?", ViewerNavigation::Cancel},
      {"https://halvex.app/?#", ViewerNavigation::Cancel},
      {"https://halvex.app:443/", ViewerNavigation::Cancel},
      {"https://halvex.app/about", ViewerNavigation::Cancel},
      {"http://halvex.app/", ViewerNavigation::Cancel},
  };
  for (const auto& [url, expected] : cases)
    EXPECT_EQ(viewerNavigationPolicy(url), expected) << url;
}

TEST(HomePageOpenLimit, OpensTheBrowserAtMostOnceASecond) {
  using std::chrono::milliseconds;
  // An invented moment; the calls below only add to it, so the test does not sleep.
  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  HomePageOpenLimit limit;
  EXPECT_TRUE(limit.allow(start));
  EXPECT_FALSE(limit.allow(start + milliseconds(1)));
  EXPECT_FALSE(limit.allow(start + milliseconds(999)));
  // Exactly 1000 ms is enough. The refusal at 999 has not restarted the wait, or this call would
  // come only 1 ms into it.
  EXPECT_TRUE(limit.allow(start + milliseconds(1000)));
  // Counted from the opening at 1000, so only 500 ms have passed.
  EXPECT_FALSE(limit.allow(start + milliseconds(1500)));
  EXPECT_TRUE(limit.allow(start + milliseconds(2000)));
}

// A target is handled as text, so the leading zero of 042917 stays.
TEST(ViewerUrl, CarriesTheWholeTargetAsOneQueryValue) {
  const std::string page = std::string(settings::kServiceOrigin) + "/viewer.html?target=";
  EXPECT_EQ(viewerUrlFor("042917"), page + "042917");
  EXPECT_EQ(viewerUrlFor("0f8fad5b-d9cb-469f-a165-70867728950e"),
            page + "0f8fad5b-d9cb-469f-a165-70867728950e");
  // Left as they are, '&' would end the value and '#' would end the whole query.
  EXPECT_EQ(viewerUrlFor("a&b#c"), page + "a%26b%23c");
  // A space becomes %20 and a real plus %2B, so the target survives a reader that takes '+' for a
  // space.
  EXPECT_EQ(viewerUrlFor("50% off/+x y"), page + "50%25%20off%2F%2Bx%20y");
  EXPECT_EQ(viewerWindowTitle("Office PC"), "Halvex — Office PC");
}

}  // namespace
}  // namespace hx
