/*
 * Takes an exclusive flock on a file, waiting while another holder has it, and keeps it through
 * the open descriptor.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.h"

namespace hx::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0)
    return failure(std::strerror(errno));
  while (::flock(descriptor, LOCK_EX) != 0) {
    // A signal that interrupts the wait only restarts it.
    if (errno == EINTR)
      continue;
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    return failure(std::strerror(error));
  }
  return FileLock(descriptor);
}

FileLock::~FileLock() {
  // Closing the descriptor lets the lock go.
  if (native_ >= 0)
    ::close(static_cast<int>(native_));
}

}  // namespace hx::platform
