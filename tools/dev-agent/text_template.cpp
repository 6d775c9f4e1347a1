/*
 * Splits a text once into literal, origin and time pieces and joins them anew on each render, so
 * the origin and the clock are read at the time of use, not at parsing. A malformed time
 * placeholder already fails in parse(), which leaves render() with no error to report.
 */
#include "text_template.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "service_calls.h"

namespace hx::devagent {

Result<TextTemplate> TextTemplate::parse(std::string_view text) {
  TextTemplate result;
  const auto addLiteral = [&result](std::string_view literal) {
    if (literal.empty())
      return;
    // Neighbouring literals are joined, so an unknown placeholder does not split the text:
    // "a${X}b" becomes one piece.
    if (result.pieces_.empty() || result.pieces_.back().kind != Piece::Kind::literal)
      result.pieces_.push_back({Piece::Kind::literal, "", 0});
    result.pieces_.back().literal += literal;
  };
  while (!text.empty()) {
    const auto open = text.find("${");
    const auto close = open == std::string_view::npos ? open : text.find('}', open);
    // Without a "${", or without a "}" after it, the whole rest is literal and parsing ends.
    if (close == std::string_view::npos) {
      addLiteral(text);
      break;
    }
    addLiteral(text.substr(0, open));
    const std::string_view name = text.substr(open + 2, close - open - 2);
    if (name == "ORIGIN") {
      result.pieces_.push_back({Piece::Kind::origin, "", 0});
    } else if (name == "NOW" || name.starts_with("NOW+") || name.starts_with("NOW-")) {
      std::int64_t value = 0;
      if (name != "NOW") {
        // For "${NOW-5000}" the name is "NOW-5000": the digits start at index 4, and the sign at
        // index 3 turns the value into -5000.
        const std::string_view digits = name.substr(4);
        // The digit check is needed because from_chars alone would accept a second minus, as in
        // "NOW+-5", or stop quietly at a letter; from_chars then catches numbers too large for 64
        // bits.
        const bool valid = !digits.empty() && std::ranges::all_of(digits, [](char c) {
          return c >= '0' && c <= '9';
        }) && std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc();
        if (!valid)
          return failure("the placeholder ${" + std::string(name) +
                         "} needs a decimal number of milliseconds");
        if (name[3] == '-')
          value = -value;
      }
      result.pieces_.push_back({Piece::Kind::now, "", value});
    } else {
      addLiteral(text.substr(open, close - open + 1));
    }
    text.remove_prefix(close + 1);
  }
  return result;
}

std::string TextTemplate::render() const {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  std::string text;
  for (const Piece& piece : pieces_) {
    switch (piece.kind) {
      case Piece::Kind::literal:
        text += piece.literal;
        break;
      case Piece::Kind::origin:
        text += serviceOrigin();
        break;
      case Piece::Kind::now:
        text += std::to_string(now + piece.offset);
        break;
    }
  }
  return text;
}

}  // namespace hx::devagent
