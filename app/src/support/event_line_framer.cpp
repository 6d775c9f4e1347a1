#include "support/event_line_framer.h"

#include <cstring>

#include "common/utf8.h"

namespace hx {

namespace {

// A line without its line feed: one carriage return at its end is dropped.
void deliverLine(std::string_view line, bool wellFormed, const EventLineSink& sink) {
  if (!wellFormed) {
    sink(std::nullopt);
    return;
  }
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  sink(line);
}

}  // namespace

void EventLineFramer::feed(std::string_view bytes, const EventLineSink& sink) {
  // UTF-8 is checked in runs across the lines of a read rather than line by line, since nearly every read
  // is well-formed throughout: a line ending inside the run is well-formed, one the run stops within is not.
  // The run starts at a line's start and ends at the read's end or its first fault; none has started yet.
  std::optional<std::size_t> validEnd;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    const void* found = std::memchr(rest.data(), '\n', rest.size());
    const std::size_t end = found != nullptr
                                ? static_cast<std::size_t>(static_cast<const char*>(found) - rest.data())
                                : rest.size();
    if (!discarding_) {
      // Bytes past the limit start a discard that lasts until the line feed.
      const std::size_t room = kEventLineLimit - buffer_.size();
      if (end > room) {
        buffer_.clear();
        discarding_ = true;
      } else if (found != nullptr && buffer_.empty()) {
        // A line that lies wholly within these bytes goes to the sink from them, without a copy.
        if (!validEnd || *validEnd < at)
          validEnd = at + validUtf8Length(rest);
        deliverLine(rest.substr(0, end), at + end <= *validEnd, sink);
        at += end + 1;
        continue;
      } else {
        buffer_.append(rest.data(), end);
      }
    }
    if (found == nullptr)
      return;
    endLine(sink);
    at += end + 1;
  }
}

void EventLineFramer::finish(const EventLineSink& sink) {
  if (discarding_ || !buffer_.empty())
    endLine(sink);
}

void EventLineFramer::endLine(const EventLineSink& sink) {
  if (discarding_) {
    discarding_ = false;
    sink(std::nullopt);
    return;
  }
  deliverLine(buffer_, isValidUtf8(buffer_), sink);
  buffer_.clear();
}

}  // namespace hx
