#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/new_file.h"

namespace hx::platform {

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (descriptor < 0)
    return failure(std::strerror(errno));
  return NewFile(descriptor);
}

Outcome NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(native_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return failure(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Outcome NewFile::flushToDisk() {
  if (::fsync(static_cast<int>(native_)) != 0)
    return failure(std::strerror(errno));
  return {};
}

void NewFile::close() {
  if (native_ >= 0)
    ::close(static_cast<int>(std::exchange(native_, -1)));
}

}  // namespace hx::platform
