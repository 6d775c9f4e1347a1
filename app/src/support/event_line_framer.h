// Turns the support process's event channel, a byte stream, into lines.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hx {

// One line of the event channel: its text, or nothing when it was malformed (not UTF-8, or too long).
using EventLine = std::optional<std::string_view>;
using EventLineSink = std::function<void(EventLine)>;

inline constexpr std::size_t kEventReadSize = 2048;
inline constexpr std::size_t kEventLineLimit = 8192;

// A line feed ends a line and one carriage return before it is dropped. A line that grows past the limit
// is dropped: the framer discards until the next line feed, which then yields one malformed line.
class EventLineFramer {
 public:
  // Hands every line that the bytes complete to the sink, in order. The text is valid only during the call.
  void feed(std::string_view bytes, const EventLineSink& sink);
  // The channel has ended: a partial line (or a discard in progress) becomes one last line, by the same
  // rules, without a line feed.
  void finish(const EventLineSink& sink);

 private:
  void endLine(const EventLineSink& sink);

  std::string buffer_;
  bool discarding_ = false;
};

}  // namespace hx
