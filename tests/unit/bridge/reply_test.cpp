/*
 * Exact-text checks on both ends of a request's life: the id read from its text, and the reply
 * turned into compact JSON and then into a script that hands it to the page. Each step is tested
 * alone on literal text, so a changed byte, such as a space or another member order, fails here.
 */
#include "bridge/reply.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

using nlohmann::json;

TEST(RequestId, IsANonNegativeIntegerElseZero) {
  // Zero covers whatever is not an unsigned integer under a top-level object's id.
  // 18446744073709551615 is the largest 64-bit value and survives; one more no longer fits and
  // gives 0. An unknown command keeps its id.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {R"({"id":7,"cmd":"status"})", 7},
      {R"({"cmd":"status"})", 0},
      {R"({"id":-3,"cmd":"status"})", 0},
      {R"({"id":"7","cmd":"status"})", 0},
      {R"({"id":7.5})", 0},
      {R"({"id":null})", 0},
      {R"({"id":18446744073709551615})", 18446744073709551615u},
      {R"({"id":18446744073709551616})", 0},
      {R"([{"id":7}])", 0},
      {"not json", 0},
      {R"({"id":9,"cmd":"nonsense"})", 9},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(requestId(text), expected) << text;
}

TEST(SerializeReply, SortsMembersAtEveryLevelCompactly) {
  const json reply =
      json::parse(R"({"ok":true,"status":{"version":"0.14.7","email":"a@b","agentRunning":false},"id":2})");
  EXPECT_EQ(serializeReply(reply),
            R"({"id":2,"ok":true,"status":{"agentRunning":false,"email":"a@b","version":"0.14.7"}})");

  json error = errorReply("bad request: x");
  error["id"] = 5;
  EXPECT_EQ(serializeReply(error), R"({"error":"bad request: x","id":5,"ok":false})");
}

TEST(SerializeReply, WritesUtf8AndEscapesOnlyWhatJsonRequires) {
  const json reply = {{"name", "Zoë’s PC — <b>\"x\"\\\n\t\x01/"}};
  EXPECT_EQ(serializeReply(reply), "{\"name\":\"Zoë’s PC — <b>\\\"x\\\"\\\\\\n\\t\\u0001/\"}");
}

TEST(SerializeReply, ReplacesBrokenUtf8InsteadOfFailing) {
  // 0xFF occurs in no UTF-8 text; it must become U+FFFD (EF BF BD), where nlohmann's default dump
  // would throw.
  const json reply = {{"name", std::string("PC\xff")}};
  EXPECT_EQ(serializeReply(reply), "{\"name\":\"PC\xEF\xBF\xBD\"}");
}

TEST(ReplyDeliveryScript, PassesTheTextAsOneStringLiteral) {
  EXPECT_EQ(replyDeliveryScript(R"({"id":1,"ok":true})"),
            R"(window.__hxReply&&window.__hxReply("{\"id\":1,\"ok\":true}"))");
  // A raw line break would end the JavaScript literal early, so it must leave as backslash and n.
  EXPECT_EQ(replyDeliveryScript("a\"b\\c\nd</script>"),
            R"(window.__hxReply&&window.__hxReply("a\"b\\c\nd</script>"))");
}

TEST(ReplyDeliveryScript, FallsBackToAnEmptyLiteralForTextThatIsNotUtf8) {
  EXPECT_EQ(replyDeliveryScript("\xc3("), R"(window.__hxReply&&window.__hxReply(""))");
}

}  // namespace
}  // namespace hx
