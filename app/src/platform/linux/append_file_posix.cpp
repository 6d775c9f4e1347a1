/*
 * Opens, writes and closes within one call, so no descriptor outlives it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/append_file.h"

namespace hx::platform {

Outcome appendToFile(const std::filesystem::path& path, std::string_view bytes) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0)
    return failure(std::strerror(errno));
  Outcome done;
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      done = failure(std::strerror(errno));
      break;
    }
    // After a write of 4 out of 10 bytes, the next round sends the remaining 6; a later failure
    // leaves those 4 in the file.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(descriptor);
  return done;
}

}  // namespace hx::platform
