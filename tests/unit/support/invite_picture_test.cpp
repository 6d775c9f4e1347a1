/*
 * Checks the support invite link and its QR picture from end to end. The first tests settle which
 * links are valid and what digest they get. The next take the SVG from qrSvgFor apart with
 * splitPicture and darkModules, compare its geometry with the expected symbol size, and hold one
 * picture against a stored copy. Outside Windows, the last test renders pictures with an external
 * program and decodes them with another, so the link has to survive the whole way.
 */
#include "support/invite_picture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "build_settings.h"
#include "platform/child_process.h"

namespace hx {
namespace {

const std::string kOrigin(settings::kServiceOrigin);
constexpr std::string_view kJoinPath = "/connect/qr#v=1&t=";
constexpr std::string_view kToken = "M-2qmVpQynQrtFb44OFZY9Bn1_jVsOeEpVdLxAWKD00";

std::string joinUrl(std::string_view token) {
  return kOrigin + std::string(kJoinPath) + std::string(token);
}

std::string upperCase(std::string text) {
  // The unsigned char parameter matters: std::toupper is undefined for negative values, which a
  // plain char can have.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string hex(const JoinUrlDigest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const auto byte : digest) {
    // The high half comes first, so the byte 0x7b gives "7b" as sha256sum prints it.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

TEST(ValidJoinUrl, AcceptsOnlyTheOriginThePathAndACanonicalToken) {
  const std::string token(kToken);
  // The 43rd character holds four data bits and two spare ones, which must be zero. So "A" (0),
  // "w" (48) and "8" (60) can end a token, while "B" (1), "9" (61) and "_" (63) cannot.
  const std::string base42 = token.substr(0, 42);
  // Several bad tokens keep the length of 43 bytes, so that only their characters can give them
  // away: "+" and "/" from the plain base64 alphabet, a padding "=", and a two-byte UTF-8 letter.
  // The origin is compared as written, so even an upper-case scheme is refused.
  const std::pair<std::string, bool> cases[] = {
      {joinUrl(token), true},
      {joinUrl(base42 + "A"), true},
      {joinUrl(base42 + "B"), false},
      {joinUrl(base42 + "w"), true},
      {joinUrl(base42 + "8"), true},
      {joinUrl(base42 + "9"), false},
      {joinUrl(base42 + "_"), false},
      {joinUrl(token.substr(1)), false},
      {joinUrl("x" + token), false},
      {joinUrl(""), false},
      {joinUrl("+" + token.substr(1)), false},
      {joinUrl("/" + token.substr(1)), false},
      {joinUrl(token.substr(0, 41) + "0="), false},
      {joinUrl(token) + "=", false},
      {joinUrl(token) + "&x=1", false},
      {joinUrl(token) + "\n", false},
      {joinUrl(token) + std::string(1, '\0'), false},
      {joinUrl(token.substr(0, 40) + "\xc3\xa9" + "0"), false},
      {kOrigin + "/connect/qr#v=2&t=" + token, false},
      {kOrigin + "/connect/qr#v=01&t=" + token, false},
      {kOrigin + "/connect/qr?v=1&t=" + token, false},
      {kOrigin + "/Connect/qr#v=1&t=" + token, false},
      {kOrigin + "//connect/qr#v=1&t=" + token, false},
      {"https://evil.example" + std::string(kJoinPath) + token, false},
      {kOrigin + ".evil.example" + std::string(kJoinPath) + token, false},
      {upperCase(kOrigin) + std::string(kJoinPath) + token, false},
      {"HTTPS" + kOrigin.substr(5) + std::string(kJoinPath) + token, false},
      {"http" + kOrigin.substr(5) + std::string(kJoinPath) + token, false},
      {" " + joinUrl(token), false},
      {std::string(kJoinPath) + token, false},
      {"", false},
  };
  for (const auto& [url, accepted] : cases) {
    EXPECT_EQ(validJoinUrl(url), accepted) << url;
    // digestOf has to apply the same test as validJoinUrl and give no digest for a refused link.
    EXPECT_EQ(digestOf(url).has_value(), accepted) << url;
  }
}

TEST(DigestOf, IsTheSha256OfTheLinkBytes) {
  // printf %s LINK | sha256sum
  const std::string link =
      "https://localhost:47443/connect/qr#v=1&t=M-2qmVpQynQrtFb44OFZY9Bn1_jVsOeEpVdLxAWKD00";
  // The origin comes from the build settings, so with another origin this stops here with a clear
  // message instead of a puzzling digest mismatch.
  ASSERT_TRUE(validJoinUrl(link)) << "the fixed link assumes the test build's service origin";
  const auto digest = digestOf(link);
  ASSERT_TRUE(digest);
  EXPECT_EQ(hex(*digest), "7b29466491b39bdec470555030eec7b66b0e2efbab2676b943b494fc7f91f38b");
}

TEST(DigestOf, RecognisesTheSameLinkAndTellsNeighboursApart) {
  const std::string link = joinUrl(kToken);
  std::string neighbour = link;
  // Turns the token's 24th character from "n" into "z". Only the last character has spare bits, so
  // the link stays valid and differs in one byte.
  neighbour[neighbour.size() - 20] = 'z';
  ASSERT_NE(link, neighbour);

  const auto first = digestOf(link);
  // A separate copy, so that equal digests follow from equal bytes and not from the same buffer.
  const auto again = digestOf(std::string(link));
  const auto other = digestOf(neighbour);
  ASSERT_TRUE(first && again && other);
  EXPECT_EQ(*first, *again);
  EXPECT_NE(*first, *other);
}

// The parts of a picture, taken apart only as far as the prescribed markup allows; nothing for anything else.
struct PictureParts {
  int n = 0;
  std::string whitePath;
  std::string darkPath;
};

// Cuts the fixed pieces off both ends and reads what lies between from left to right, so extra
// markup, another order or another attribute makes it fail or ends up in a path, where the
// caller's comparison catches it.
std::optional<PictureParts> splitPicture(std::string_view svg) {
  constexpr std::string_view kHead = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 )";
  constexpr std::string_view kAttributes =
      R"(" role="img" aria-label="MAYDAY support invite QR code" shape-rendering="crispEdges">)";
  constexpr std::string_view kWhite = R"(<path fill="#fff" d=")";
  constexpr std::string_view kDark = R"("/><path fill="#111" d=")";
  constexpr std::string_view kTail = R"("/></svg>)";
  if (!svg.starts_with(kHead) || !svg.ends_with(kTail))
    return std::nullopt;
  svg.remove_prefix(kHead.size());
  svg.remove_suffix(kTail.size());
  PictureParts parts;
  const auto [end, error] = std::from_chars(svg.data(), svg.data() + svg.size(), parts.n);
  if (error != std::errc())
    return std::nullopt;
  const std::string size = std::to_string(parts.n);
  // end points into the text under svg, so the offset must be worked out before the view moves on.
  svg.remove_prefix(static_cast<std::size_t>(end - svg.data()));
  // The height must repeat the width digit for digit: after "0 0 53" only " 53" will do.
  if (!svg.starts_with(" " + size))
    return std::nullopt;
  svg.remove_prefix(size.size() + 1);
  if (!svg.starts_with(kAttributes))
    return std::nullopt;
  svg.remove_prefix(kAttributes.size());
  if (!svg.starts_with(kWhite))
    return std::nullopt;
  svg.remove_prefix(kWhite.size());
  const auto darkAt = svg.find(kDark);
  if (darkAt == std::string_view::npos)
    return std::nullopt;
  parts.whitePath = svg.substr(0, darkAt);
  parts.darkPath = svg.substr(darkAt + kDark.size());
  return parts;
}

// Reads a decimal without sign or leading zero, as the picture writes its numbers.
std::optional<int> readNumber(std::string_view& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  const auto length = static_cast<std::size_t>(end - text.data());
  // The length test lets a lone "0" through but refuses "07".
  if (error != std::errc() || value < 0 || (length > 1 && text[0] == '0'))
    return std::nullopt;
  // The caller's view moves only on success, past the digits just read.
  text.remove_prefix(length);
  return value;
}

// The (column, row) of every "M{column} {row}h1v1h-1z" in the dark path, in path order; nothing when the path
// holds anything else.
std::optional<std::vector<std::pair<int, int>>> darkModules(std::string_view path) {
  // "M4 4h1v1h-1z" gives (4, 4). An empty path gives an empty list, not a failure.
  std::vector<std::pair<int, int>> modules;
  while (!path.empty()) {
    if (!path.starts_with('M'))
      return std::nullopt;
    path.remove_prefix(1);
    const auto column = readNumber(path);
    if (!column || !path.starts_with(' '))
      return std::nullopt;
    path.remove_prefix(1);
    const auto row = readNumber(path);
    if (!row || !path.starts_with("h1v1h-1z"))
      return std::nullopt;
    // 8 is the length of "h1v1h-1z".
    path.remove_prefix(8);
    modules.emplace_back(*column, *row);
  }
  return modules;
}

TEST(QrSvgFor, DrawsTheLevelQSymbolInsideAQuietZone) {
  // The sizes come from the level-Q capacity table of ISO/IEC 18004 (version 1: 27 digits, 16 alphanumeric
  // characters or 11 bytes; version 6: 74 bytes; version 7: 86 bytes; version 40: 1663 bytes), so they also
  // show that the encoder picks the mode and the smallest version.
  const struct {
    // A std::string with its length given where needed: the case with a zero byte would otherwise
    // end after "a" and fit version 1 instead of needing version 2.
    std::string text;
    // Modules per side without the margin, which is 17 + 4 * version: 21 for version 1, 45 for
    // version 7, 177 for version 40.
    int width;
  } cases[] = {
      {joinUrl(kToken), 45},
      {joinUrl("7aNHVP_o0FPse79zGU7O1crRlIsu87-eulozghQ2Gwc"), 45},
      {"https://halvex.app/connect/qr#v=1&t=" + std::string(kToken).substr(0, 34), 41},
      {std::string(74, 'a'), 41},
      {std::string(75, 'a'), 45},
      {std::string(27, '7'), 21},
      {std::string(28, '7'), 25},
      {"HTTPS://X.Y/ABCD", 21},
      {"HTTPS://X.Y/ABCDE", 25},
      {std::string(11, 'a'), 21},
      {std::string(12, 'a'), 25},
      {std::string("a\0bcdefghijk", 12), 25},
      // Fits level H at version 1 as well; the picture still uses Q.
      {"abcdefg", 21},
      {std::string(1663, 'a'), 177},
  };
  for (const auto& [text, width] : cases) {
    SCOPED_TRACE(text.size() > 100 ? std::to_string(text.size()) + " bytes" : text);
    const auto svg = qrSvgFor(text);
    ASSERT_TRUE(svg) << svg.error();
    EXPECT_TRUE(svg->starts_with("<svg "));
    const auto parts = splitPicture(*svg);
    ASSERT_TRUE(parts) << *svg;
    // Four light modules on each side: a 45-module symbol gives n = 53 and the white path "M0
    // 0h53v53H0z".
    const int n = width + 8;
    EXPECT_EQ(parts->n, n);
    EXPECT_EQ(parts->whitePath, "M0 0h" + std::to_string(n) + "v" + std::to_string(n) + "H0z");
    // The symbol's top left module is a corner of a finder pattern and so is dark; behind the
    // margin it lies at (4, 4).
    EXPECT_TRUE(parts->darkPath.starts_with("M4 4h1v1h-1z"));

    const auto modules = darkModules(parts->darkPath);
    ASSERT_TRUE(modules) << parts->darkPath;
    // Modules are stored as (column, row), so the pair is swapped to compare rows first.
    const auto rowThenColumn = [](const auto& a, const auto& b) {
      return std::pair(a.second, a.first) < std::pair(b.second, b.first);
    };
    EXPECT_TRUE(std::ranges::is_sorted(*modules, rowThenColumn));
    // Equal modules are neighbours once the order is confirmed, so this finds any module drawn
    // twice.
    EXPECT_EQ(std::ranges::adjacent_find(*modules), modules->end());
    EXPECT_TRUE(std::ranges::all_of(*modules, [&](const auto& m) {
      return m.first >= 4 && m.first < n - 4 && m.second >= 4 && m.second < n - 4;
    }));
    // The format information starts at row 8, columns 0 and 1: the level's two bits XOR "10", which leaves
    // light-dark for Q (L, M and H give dark-dark, dark-light and light-light).
    const std::set<std::pair<int, int>> dark(modules->begin(), modules->end());
    // The margin of four shifts row 8, columns 0 and 1, to (4, 12) and (5, 12).
    EXPECT_FALSE(dark.contains({4, 12}));
    EXPECT_TRUE(dark.contains({5, 12}));
  }
}

TEST(QrSvgFor, FailsForTextPastVersion40) {
  // The first text is one byte past the 1663 that fit, and the second uses digits, which pack more
  // tightly and so need a longer text to overflow.
  for (const auto& text : {std::string(1664, 'a'), std::string(3994, '7'), std::string(100000, 'a')}) {
    const auto svg = qrSvgFor(text);
    ASSERT_FALSE(svg) << text.size();
    EXPECT_FALSE(svg.error().empty());
  }
}

// Made once by writing qrSvgFor(kGoldenLink) to the file (no final line feed), then read against the
// prescribed markup: the fixed pieces, n = 53 for the version-7 symbol, the white square, and a dark path
// whose subpaths run row by row and, drawn back as a 45 x 45 matrix, show the three finder patterns, the
// timing patterns and the level-Q format bits. zbarimg reads the rendered file back as the link.
TEST(QrSvgFor, MatchesTheGoldenPicture) {
  const std::string kGoldenLink =
      "https://localhost:47443/connect/qr#v=1&t=M-2qmVpQynQrtFb44OFZY9Bn1_jVsOeEpVdLxAWKD00";
  // Binary mode keeps the bytes as stored, because the comparison below is exact and a single
  // changed byte of markup fails it.
  std::ifstream file(HX_INVITE_PICTURE_GOLDEN, std::ios::binary);
  ASSERT_TRUE(file) << HX_INVITE_PICTURE_GOLDEN;
  const std::string golden{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const auto svg = qrSvgFor(kGoldenLink);
  ASSERT_TRUE(svg) << svg.error();
  EXPECT_EQ(*svg, golden);
}

// rsvg-convert and zbarimg are Linux programs; on Windows the golden picture above stands for them.
#ifndef _WIN32
struct ToolRun {
  // Stays -1 when the program cannot be started or waited for, so such a run is not mistaken for a
  // success, which is 0.
  int status = -1;
  std::string out;
  std::string err;
};

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments) {
  platform::ProcessLaunch launch;
  launch.program = program;
  launch.arguments = arguments;
  launch.pipeInput = true;
  launch.pipeOutput = true;
  launch.pipeError = true;
  auto child = platform::startProcess(launch);
  if (!child)
    return {.status = -1, .out = {}, .err = program + ": " + child.error()};
  // Nothing is sent, and closing the input lets a program that reads it see the end instead of
  // waiting.
  child->input.close();
  ToolRun run;
  // Both pipes are drained together and before the wait; a child that fills a pipe nobody reads
  // would block and never exit.
  if (const auto read = platform::readBothToEnd(child->output, child->error, run.out, run.err); !read)
    run.err += read.error();
  run.status = child->wait().value_or(-1);
  return run;
}

class QrPictureDecoding : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
    // folder's real name is in it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "invite-picture-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed. folder_ is set only after the folder exists, so an
    // empty one means there is nothing to remove.
    if (!folder_.empty())
      std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
};

TEST_F(QrPictureDecoding, ReadsBackAsTheLink) {
  const std::string tokens[] = {
      std::string(kToken),
      "7aNHVP_o0FPse79zGU7O1crRlIsu87-eulozghQ2Gwc",
      "BM6SvQoDhCTUHtlf6lCifeA3ouk8WXQedHdY7g7lIm0",
      "09Y6Sk-cqR5U9mmtjAPNcdyS2hXaJWp8_8DJABo9GGA",
      std::string(42, '_') + "A",
  };
  int index = 0;
  for (const auto& token : tokens) {
    const std::string link = joinUrl(token);
    SCOPED_TRACE(link);
    ASSERT_TRUE(validJoinUrl(link));
    const auto svg = qrSvgFor(link);
    ASSERT_TRUE(svg) << svg.error();

    const auto base = folder_ / ("invite-" + std::to_string(index++));
    const std::string svgFile = base.string() + ".svg";
    const std::string pngFile = base.string() + ".png";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the renderer opens it.
    std::ofstream(svgFile, std::ios::binary) << *svg;

    // 330 pixels across 53 modules give about six pixels per module for the decoder.
    const auto rendered = runTool("rsvg-convert", {"-w", "330", "-o", pngFile, svgFile});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const auto decoded = runTool("zbarimg", {"-q", "--raw", pngFile});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    ASSERT_TRUE(decoded.out.ends_with('\n')) << decoded.out;
    // Only one final line feed is dropped, so any further output, such as a second decoded symbol,
    // makes the comparison fail.
    EXPECT_EQ(decoded.out.substr(0, decoded.out.size() - 1), link);
  }
}
#endif

}  // namespace
}  // namespace hx
