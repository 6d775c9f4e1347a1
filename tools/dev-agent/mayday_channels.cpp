/*
 * Cuts raw standard input into lines for a caller that polls, and pushes event bytes out
 * unbuffered. Bytes gather in pending_ until a line feed completes a line; next hands out one line
 * a call, so lines that arrived together are served from there before the descriptor is polled
 * again. Reading goes straight to the descriptor, because poll can't see bytes that a buffered
 * stream has already taken.
 */
#include "mayday_channels.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace hx::devagent {

ControlLineReader::ControlLineReader() {
  const char* logPath = std::getenv("HX_DEV_AGENT_CONTROL_LOG");
  if (logPath != nullptr && *logPath != '\0')
    log_.open(logPath, std::ios::app | std::ios::binary);
}

ControlLineReader::Read ControlLineReader::deliver(std::string line) {
  if (log_.is_open())
    log_ << line << '\n' << std::flush;
  return {Read::Kind::line, std::move(line)};
}

ControlLineReader::Read ControlLineReader::next(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return deliver(std::move(line));
    }
    if (inputClosed_) {
      // Reached only when no line feed is left, so whole lines go first; the exchange empties
      // pending_, so the following call reports ended.
      if (!pending_.empty())
        return deliver(std::exchange(pending_, {}));
      return {Read::Kind::ended, {}};
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // Clamped because poll takes a negative timeout as no limit; zero still picks up input that is
    // ready.
    const int ready = poll(&input, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0)
      return {Read::Kind::quiet, {}};
    std::array<char, 4096> buffer;
    const ssize_t count = ready < 0 ? -1 : ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      inputClosed_ = true;
    else
      pending_.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

void writeOut(std::string_view bytes) {
  // A pipe may take only part of the bytes, so the rest is offered again.
  while (!bytes.empty()) {
    const ssize_t count = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR)
      continue;
    // The program has stopped reading; nothing more can reach it.
    if (count < 0)
      std::_Exit(1);
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace hx::devagent
