// Scenario text with placeholders filled in when it is used: ${ORIGIN} is the service origin, ${NOW} the
// current time in Unix milliseconds, ${NOW+N} and ${NOW-N} that time moved by N milliseconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace hx::devagent {

class TextTemplate {
 public:
  // Fails on ${NOW+…} or ${NOW-…} without a decimal number; other "${" text stays as it is.
  static Result<TextTemplate> parse(std::string_view text);

  // Reads the clock once, so every ${NOW…} of one text shares the same time.
  std::string render() const;

 private:
  struct Piece {
    enum class Kind { literal, origin, now } kind;
    std::string literal;
    std::int64_t offset = 0;
  };
  std::vector<Piece> pieces_;
};

}  // namespace hx::devagent
