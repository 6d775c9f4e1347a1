#include "common/line_framer.h"

#include <cstring>

#include "common/utf8.h"

namespace hx {

namespace {

// One carriage return at a line's end is dropped.
std::string_view withoutCarriageReturn(std::string_view line) {
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  return line;
}

// Hands on the lines that lie wholly within `bytes` from its start, straight from them, without a copy;
// stops at the first line feed it cannot find within the limit. How many bytes it took.
// UTF-8 is checked in runs across lines rather than line by line, since nearly every read is well-formed
// throughout: a line ending inside the run is well-formed, one that the run stops within is not, and the
// next run starts at the next line.
std::size_t deliverWholeLines(std::string_view bytes, const LineSink& sink) {
  const char* const end = bytes.data() + bytes.size();
  const char* line = bytes.data();
  const char* validEnd = nullptr;
  while (const void* found = std::memchr(line, '\n', static_cast<std::size_t>(end - line))) {
    const char* const feed = static_cast<const char*>(found);
    if (static_cast<std::size_t>(feed - line) > kLineLimit)
      break;
    if (validEnd == nullptr || validEnd < line)
      validEnd = line + validUtf8Length(std::string_view(line, static_cast<std::size_t>(end - line)));
    if (feed <= validEnd)
      sink(withoutCarriageReturn(std::string_view(line, static_cast<std::size_t>(feed - line))));
    else
      sink(std::nullopt);
    line = feed + 1;
  }
  return static_cast<std::size_t>(line - bytes.data());
}

}  // namespace

void LineFramer::feed(std::string_view bytes, const LineSink& sink) {
  while (!bytes.empty()) {
    if (!discarding_ && buffer_.empty()) {
      bytes.remove_prefix(deliverWholeLines(bytes, sink));
      if (bytes.empty())
        return;
    }
    // A line begun in an earlier read, one too long, or the start of one that these bytes do not finish.
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t end = found != nullptr
                                ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                                : bytes.size();
    if (!discarding_) {
      // Bytes past the limit start a discard that lasts until the line feed.
      const std::size_t room = kLineLimit - buffer_.size();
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

void LineFramer::finish(const LineSink& sink) {
  if (discarding_ || !buffer_.empty())
    endLine(sink);
}

void LineFramer::endLine(const LineSink& sink) {
  if (discarding_) {
    discarding_ = false;
    sink(std::nullopt);
    return;
  }
  if (isValidUtf8(buffer_))
    sink(withoutCarriageReturn(buffer_));
  else
    sink(std::nullopt);
  buffer_.clear();
}

}  // namespace hx
