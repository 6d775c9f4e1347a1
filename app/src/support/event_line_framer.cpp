#include "support/event_line_framer.h"

#include <cstring>

#include "common/utf8.h"

namespace hx {

void EventLineFramer::feed(std::string_view bytes, const EventLineSink& sink) {
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t end = found != nullptr
                                ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                                : bytes.size();
    if (!discarding_) {
      // Bytes past the limit start a discard that lasts until the line feed.
      const std::size_t room = kEventLineLimit - buffer_.size();
      if (end > room) {
        buffer_.clear();
        discarding_ = true;
      } else {
        buffer_.append(bytes.data(), end);
      }
    }
    if (found == nullptr)
      return;
    endLine(sink);
    bytes.remove_prefix(end + 1);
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
  std::string_view line(buffer_);
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  if (isValidUtf8(line))
    sink(line);
  else
    sink(std::nullopt);
  buffer_.clear();
}

}  // namespace hx
