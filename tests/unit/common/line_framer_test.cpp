/*
 * Feeds byte strings to a line framer in pieces of several sizes and compares the lines that reach
 * the sink. The framer holds an unfinished line between feeds, so the result must not depend on
 * where a read ends, and finish must come last to release what is left. A line that is too long or
 * not UTF-8 arrives as one failure in its place among the others.
 */
#include "common/line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hx {
namespace {

// No case may expect this text as a real line, or the two could not be told apart.
constexpr char kMalformed[] = "<malformed>";

// Feeds the bytes in pieces of the given size, then ends the channel; malformed lines show as kMalformed.
std::vector<std::string> frame(const std::string& bytes, std::size_t piece) {
  std::vector<std::string> lines;
  const LineSink sink = [&lines](FramedLine line) {
    lines.emplace_back(line ? std::string(*line) : kMalformed);
  };
  LineFramer framer;
  // The piece size must not be zero, or the loop would never advance. substr shortens the last
  // piece, and empty input goes straight to finish.
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    framer.feed(std::string_view(bytes).substr(at, piece), sink);
  framer.finish(sink);
  return lines;
}

struct FramingCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, GivesTheSameLinesHoweverTheReadsSplitTheBytes) {
  const auto& [name, bytes, lines] = GetParam();
  // Size 1 splits inside each CR LF pair and multi-byte character; size() + 1 passes everything in
  // one read and stays above zero for the empty case.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{2048}, std::size_t{8192}, bytes.size() + 1})
    EXPECT_EQ(frame(bytes, piece), lines) << "read size " << piece;
}

const std::string kLimit(kLineLimit, 'x');

// The limit counts bytes before the line feed, including a CR that would be dropped: kLimit plus
// CR is one too many, while one x fewer plus CR fits. After a fault, framing resumes at the next
// line feed, so "caf\xc3\nok\n" gives one malformed line and then "ok". The names become test
// names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    OutsideOutput, Framing,
    testing::Values(
        FramingCase{"plain",
                    "HX_MAYDAY_REVOKED\nHX_MAYDAY_RECONNECTING\n",
                    {"HX_MAYDAY_REVOKED", "HX_MAYDAY_RECONNECTING"}},
        FramingCase{"crlf_drops_one_cr", "HX_MAYDAY_REVOKED\r\n", {"HX_MAYDAY_REVOKED"}},
        FramingCase{"only_one_cr_is_dropped", "HX_MAYDAY_REVOKED\r\r\n", {"HX_MAYDAY_REVOKED\r"}},
        FramingCase{"cr_alone_is_kept_inside", "a\rb\n", {"a\rb"}}, FramingCase{"empty_line", "\n", {""}},
        FramingCase{"last_line_without_line_feed", "one\ntwo", {"one", "two"}},
        FramingCase{"exactly_the_limit", kLimit + "\n", {kLimit}},
        FramingCase{"one_past_the_limit_then_resumes", kLimit + "y\nnext\n", {kMalformed, "next"}},
        FramingCase{"cr_counts_toward_the_limit", kLimit + "\r\n", {kMalformed}},
        FramingCase{"cr_within_the_limit", kLimit.substr(1) + "\r\n", {kLimit.substr(1)}},
        FramingCase{"discard_at_the_end_of_the_channel", "a\n" + kLimit + "zz", {"a", kMalformed}},
        FramingCase{"limit_without_line_feed_at_the_end", kLimit, {kLimit}},
        FramingCase{"invalid_utf8", "ok\n\xff\xfe\nok\n", {"ok", kMalformed, "ok"}},
        FramingCase{"overlong_utf8", "\xc0\xaf\n", {kMalformed}},
        FramingCase{"valid_utf8", "caf\xc3\xa9 \xe2\x80\x94\n", {"caf\xc3\xa9 \xe2\x80\x94"}},
        FramingCase{"truncated_utf8_at_the_end", "\xe2\x80", {kMalformed}},
        FramingCase{"utf8_cut_by_the_line_feed", "caf\xc3\nok\n", {kMalformed, "ok"}},
        // Long lines are checked a word or more at a time: faults and characters at and across word
        // boundaries, and in the last few bytes of a read.
        FramingCase{
            "fault_after_a_long_ascii_run", std::string(45, 'a') + "\xff" + "b\nok\n", {kMalformed, "ok"}},
        FramingCase{"characters_across_word_boundaries",
                    std::string(38, 'a') + "\xe2\x80\x94" + std::string(30, 'b') + "\xf0\x9f\x94\x92\n",
                    {std::string(38, 'a') + "\xe2\x80\x94" + std::string(30, 'b') + "\xf0\x9f\x94\x92"}},
        FramingCase{"fault_in_the_last_bytes_of_a_read", "ok\n0123456789\xff\n", {"ok", kMalformed}},
        FramingCase{"nothing", "", {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace hx
