/*
 * Pins down which JSON texts parseReq turns into a Req and what it says about those it refuses. A
 * parameterized suite feeds it malformed texts and asks only for a refusal with some description,
 * while the plain tests check exact wording, the variant alternative chosen for a command, the
 * field values and the nesting limit. Two tests guard the descriptions themselves, because a
 * refused sign-in must not hand its password back. The tests share no state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <utility>

#include "bridge/req.h"

namespace hx {
namespace {

// The text is a C string, so a case cannot hold a zero byte. The reason is printed only when
// parseReq wrongly accepts the text.
struct MalformedCase {
  const char* text;
  const char* why;
};

// Instantiated below as Cases/MalformedRequest, so the plain TEST of the same name near the end
// belongs to a separate suite and has no parameter.
class MalformedRequest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedRequest, IsRejectedWithADescription) {
  const Result<Req> parsed = parseReq(GetParam().text);
  // Stops here on a wrongly accepted text, because there is then no error to look at on the next
  // line.
  ASSERT_FALSE(parsed.has_value()) << GetParam().why;
  EXPECT_FALSE(parsed.error().empty());
}

// The generation cases circle the edges of an unsigned 64-bit integer: -1 lies below it,
// 18446744073709551616 is 2^64 and so one too many, and 2.0 is refused for how it is written
// although its value is whole. The last case is an ordinary literal because \xff would stay four
// plain characters in a raw string.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedRequest,
    testing::Values(
        MalformedCase{"not json", "not JSON at all"}, MalformedCase{"", "empty text"},
        MalformedCase{"[1,2]", "an array, not an object"},
        MalformedCase{"\"status\"", "a string, not an object"}, MalformedCase{R"({"id":5})", "no cmd"},
        MalformedCase{R"({"cmd":7})", "cmd not a string"},
        MalformedCase{R"({"id":5,"cmd":"reboot"})", "unknown command"},
        MalformedCase{R"({"cmd":"Status"})", "command names are case-sensitive"},
        MalformedCase{R"({"id":3,"cmd":"uiReady"})", "the readiness message is not a request"},
        MalformedCase{R"({"id":5,"cmd":"removeHost"})", "missing deviceId"},
        MalformedCase{R"({"cmd":"removeHost","deviceId":null})", "null is not a string"},
        MalformedCase{R"({"cmd":"setAutostart","on":"true"})", "on must be a boolean"},
        MalformedCase{R"({"cmd":"setAutostart","on":1})", "a number is not a boolean"},
        MalformedCase{R"({"cmd":"signIn","email":"a@b","password":"pw"})", "missing name"},
        MalformedCase{R"({"cmd":"powerHost","deviceId":"d"})", "missing action"},
        MalformedCase{R"({"cmd":"openViewer","name":"n"})", "missing deviceId"},
        MalformedCase{R"({"cmd":"startMayday","access":["view"]})", "access must be a string"},
        MalformedCase{R"({"cmd":"fleet","op":"stats"})", "missing body"},
        MalformedCase{R"({"cmd":"fleet","op":1,"body":{}})", "op must be a string"},
        MalformedCase{
            R"({"cmd":"respondMayday","requestId":"r","approvalNonce":"n","stage":"view","allow":true,"generation":1.5})",
            "a fraction is not an integer"},
        MalformedCase{
            R"({"cmd":"respondMayday","requestId":"r","approvalNonce":"n","stage":"view","allow":true,"generation":2.0})",
            "a number written as a fraction is not an integer"},
        MalformedCase{
            R"({"cmd":"respondMayday","requestId":"r","approvalNonce":"n","stage":"view","allow":true,"generation":-1})",
            "negative"},
        MalformedCase{
            R"({"cmd":"respondMayday","requestId":"r","approvalNonce":"n","stage":"view","allow":true,"generation":18446744073709551616})",
            "beyond 64 bits"},
        MalformedCase{
            R"({"cmd":"respondMayday","requestId":"r","approvalNonce":"n","stage":"view","allow":true,"generation":"1"})",
            "a string is not an integer"},
        MalformedCase{
            R"({"cmd":"respondMayday","requestId":"r","approvalNonce":"n","stage":"view","allow":"yes","generation":1})",
            "allow must be a boolean"},
        MalformedCase{"{\"cmd\":\"removeHost\",\"deviceId\":\"\xff\"}", "invalid UTF-8"}));

// The position of a text here is the variant index it must produce, so this list has to follow the
// order of the alternatives in Req: status gives 0, respondMayday 7 and clearMaydayHistory 20. Two
// rows also show what is let through: a stage of "s", as the parser does not check its wording,
// and a fleet body of null, which counts as present.
TEST(ParseReq, EveryCommandSelectsItsVariantInDeclarationOrder) {
  const char* texts[] = {
      R"({"cmd":"status"})",
      R"({"cmd":"signIn","email":"e","password":"p","name":"n"})",
      R"({"cmd":"signOut"})",
      R"({"cmd":"startAgent"})",
      R"({"cmd":"stopAgent"})",
      R"({"cmd":"startMayday","access":"view"})",
      R"({"cmd":"maydayStatus"})",
      R"({"cmd":"respondMayday","requestId":"r","approvalNonce":"n","stage":"s","allow":false,"generation":0})",
      R"({"cmd":"rotateMayday"})",
      R"({"cmd":"stopMayday"})",
      R"({"cmd":"openMaydayScanner"})",
      R"({"cmd":"openHome"})",
      R"({"cmd":"hosts"})",
      R"({"cmd":"removeHost","deviceId":"d"})",
      R"({"cmd":"powerHost","deviceId":"d","action":"restart"})",
      R"({"cmd":"openViewer","deviceId":"d","name":"n"})",
      R"({"cmd":"setAutostart","on":true})",
      R"({"cmd":"fleet","op":"stats","body":null})",
      R"({"cmd":"endMaydayNow"})",
      R"({"cmd":"maydayHistory"})",
      R"({"cmd":"clearMaydayHistory"})",
  };
  // Makes a command added to Req without a text here fail at once, rather than go untested.
  ASSERT_EQ(std::size(texts), std::variant_size_v<Req>);
  for (std::size_t index = 0; index < std::size(texts); ++index) {
    const Result<Req> parsed = parseReq(texts[index]);
    ASSERT_TRUE(parsed.has_value()) << texts[index] << ": " << parsed.error();
    EXPECT_EQ(parsed->index(), index) << texts[index];
    // Ties commandName to the same order: the name it gives for the parsed alternative must occur
    // in the text that produced it.
    EXPECT_NE(std::string(texts[index]).find(commandName(*parsed)), std::string::npos);
  }
}

// The command comes after its own fields and the id is a string, so neither member order nor the
// type of an unused member may matter.
TEST(ParseReq, FieldsAreCarriedAndUnknownMembersIgnored) {
  const Result<Req> parsed =
      parseReq(R"({"generation":18446744073709551615,"allow":true,"stage":"control","approvalNonce":"n1",)"
               R"("requestId":"r1","cmd":"respondMayday","extra":[1,2],"id":"not a number"})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  const auto& respond = std::get<req::RespondMayday>(*parsed);
  EXPECT_EQ(respond.requestId, "r1");
  EXPECT_EQ(respond.approvalNonce, "n1");
  EXPECT_EQ(respond.stage, "control");
  EXPECT_TRUE(respond.allow);
  // 2^64 - 1, the largest generation that fits; one more is among the malformed cases above. A
  // detour through a double would round it and fail here.
  EXPECT_EQ(respond.generation, 18446744073709551615u);

  const Result<Req> fleet = parseReq(R"({"cmd":"fleet","op":"search","body":{"q":"x","n":[1]}})");
  ASSERT_TRUE(fleet.has_value());
  // JSON objects compare equal whatever the order of their members, so this checks the content of
  // the body and not its spelling.
  EXPECT_EQ(std::get<req::Fleet>(*fleet).body, nlohmann::json::parse(R"({"n":[1],"q":"x"})"));
}

TEST(ParseReq, UnknownCommandIsNamedInTheDescription) {
  const Result<Req> parsed = parseReq(R"({"cmd":"reboot"})");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_NE(parsed.error().find("\"reboot\""), std::string::npos) << parsed.error();
}

// Copying and writing out a value recurse once per level: a deep fleet body used to exhaust the stack.
TEST(ParseReq, NestingIsBoundedBeforeAnythingRecursesIntoIt) {
  // Builds a body of empty arrays inside one another, so depth 2 gives [[]]. The request object
  // around it adds one level: 511 makes 512 and passes, 512 makes 513 and is refused.
  const auto fleetWithBodyDepth = [](std::size_t depth) {
    return R"({"cmd":"fleet","op":"stats","body":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(parseReq(fleetWithBodyDepth(511)).has_value()) << "512 levels with the request itself";
  // 512 is the first depth over the limit. A million would overflow the stack if anything recursed
  // into the value before the limit was applied.
  for (const std::size_t depth : {512u, 1'000'000u}) {
    const Result<Req> parsed = parseReq(fleetWithBodyDepth(depth));
    ASSERT_FALSE(parsed.has_value()) << depth;
    EXPECT_EQ(parsed.error(), "request is nested deeper than 512 levels");
  }
}

// Each member of each command, missing or of another type, is named with the type found and never its value.
TEST(ParseReq, AMissingOrMistypedMemberIsNamed) {
  // Each row has a single fault, so the expected text does not depend on the order in which
  // members are checked. The type named is the JSON one, which is why -7 for generation is
  // reported as a number, although it is the sign that rules it out.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":1})", "member 'cmd' is missing"},
      {R"({"id":1,"cmd":7})", "member 'cmd' must be a string, but is number"},
      {R"({"id":1,"cmd":"setAutostart"})", "member 'on' is missing"},
      {R"({"cmd":"setAutostart","on":"true"})", "member 'on' must be a boolean, but is string"},
      {R"({"id":2,"cmd":"removeHost"})", "member 'deviceId' is missing"},
      {R"({"cmd":"removeHost","deviceId":null})", "member 'deviceId' must be a string, but is null"},
      {R"({"id":3,"cmd":"powerHost","deviceId":"x"})", "member 'action' is missing"},
      {R"({"cmd":"powerHost","action":"lock"})", "member 'deviceId' is missing"},
      {R"({"cmd":"powerHost","deviceId":"x","action":{}})",
       "member 'action' must be a string, but is object"},
      {R"({"cmd":"openViewer","deviceId":"x"})", "member 'name' is missing"},
      {R"({"cmd":"openViewer","deviceId":[],"name":"n"})",
       "member 'deviceId' must be a string, but is array"},
      {R"({"cmd":"startMayday"})", "member 'access' is missing"},
      {R"({"cmd":"startMayday","access":true})", "member 'access' must be a string, but is boolean"},
      {R"({"cmd":"signIn","password":"pw","name":"n"})", "member 'email' is missing"},
      {R"({"cmd":"signIn","email":"a@b","name":"n"})", "member 'password' is missing"},
      {R"({"cmd":"signIn","email":"a@b","password":"pw"})", "member 'name' is missing"},
      {R"({"cmd":"signIn","email":"a@b","password":73519,"name":"n"})",
       "member 'password' must be a string, but is number"},
      {R"({"cmd":"fleet","op":"stats"})", "member 'body' is missing"},
      {R"({"cmd":"fleet","body":{}})", "member 'op' is missing"},
      {R"({"cmd":"respondMayday","approvalNonce":"n","stage":"view","allow":true,"generation":1})",
       "member 'requestId' is missing"},
      {R"({"cmd":"respondMayday","requestId":"r","stage":"view","allow":true,"generation":1})",
       "member 'approvalNonce' is missing"},
      {R"({"cmd":"respondMayday","requestId":"r","approvalNonce":"n","allow":true,"generation":1})",
       "member 'stage' is missing"},
      {R"({"cmd":"respondMayday","requestId":"r","approvalNonce":"n","stage":"view","generation":1})",
       "member 'allow' is missing"},
      {R"({"cmd":"respondMayday","requestId":"r","approvalNonce":"n","stage":"view","allow":true})",
       "member 'generation' is missing"},
      {R"({"cmd":"respondMayday","requestId":"r","approvalNonce":"n","stage":"view","allow":true,"generation":-7})",
       "member 'generation' must be an unsigned 64-bit integer, but is number"},
  };
  for (const auto& [text, description] : cases) {
    const Result<Req> parsed = parseReq(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), description) << text;
  }
}

TEST(ParseReq, PasswordNeverAppearsInADescription) {
  // The JSON is well formed and the password valid; only the name is missing. The refusal
  // therefore comes when the password has already been read and could slip into the text.
  const Result<Req> parsed = parseReq(R"({"cmd":"signIn","email":"e","password":"hunter2-secret"})");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().find("hunter2-secret"), std::string::npos) << parsed.error();
}

}  // namespace
}  // namespace hx

namespace hx {
namespace {

// A request that breaks off inside the password must not hand any of it back in the "bad request" text.
TEST(MalformedRequest, TheDescriptionNeverQuotesTheText) {
  const std::string secret = "hunter2-Secret";
  const std::string cases[] = {
      R"({"cmd":"signIn","email":"a@b","name":"n","password":")" + secret,                  // unterminated
      R"({"cmd":"signIn","email":"a@b","name":"n","password":")" + secret + "\xff\xfe\"}",  // broken UTF-8
      R"({"cmd":"signIn","email":"a@b","name":"n","password":")" + secret + R"(\q"})",      // bad escape
  };
  for (const std::string& text : cases) {
    const Result<Req> parsed = parseReq(text);
    ASSERT_FALSE(parsed.has_value());
    // Looks for the tail of the secret alone, so a description that quotes just the last few
    // characters before the break is caught too.
    EXPECT_EQ(parsed.error().find("Secret"), std::string::npos) << parsed.error();
    // All three texts fail as JSON, before any member is looked at, and the description gives a
    // position in place of the content.
    EXPECT_TRUE(parsed.error().starts_with("invalid JSON at byte ")) << parsed.error();
  }
  // This is valid JSON grammar, but the number exceeds what a double can hold, about 1.8e308, so
  // it takes another path than the syntax errors. The exact comparison below leaves no room for
  // its digits.
  const Result<Req> overflow = parseReq(R"({"cmd":"powerHost","deviceId":"d","action":1e4001234})");
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error(), "a number in the JSON is out of range");
}

}  // namespace
}  // namespace hx
