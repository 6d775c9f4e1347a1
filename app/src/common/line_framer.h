// Turns a child's output, a byte stream from outside, into lines of bounded length: the support process's
// event channel and the unattended agent's output.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hx {

// One line: its text, or nothing when it was malformed (not UTF-8, or too long).
using FramedLine = std::optional<std::string_view>;
using LineSink = std::function<void(FramedLine)>;

inline constexpr std::size_t kLineLimit = 8192;

// A line feed ends a line and one carriage return before it is dropped. A line that grows past the limit
// is dropped: the framer discards until the next line feed, which then yields one malformed line. Each byte
// is looked at a bounded number of times and at most kLineLimit bytes are kept, however long the input.
class LineFramer {
 public:
  // Hands every line that the bytes complete to the sink, in order. The text is valid only during the call.
  void feed(std::string_view bytes, const LineSink& sink);
  // The channel has ended: a partial line (or a discard in progress) becomes one last line, by the same
  // rules, without a line feed.
  void finish(const LineSink& sink);

 private:
  void endLine(const LineSink& sink);

  std::string buffer_;
  bool discarding_ = false;
};

}  // namespace hx
