/*
 * Creates a file, sets its mode, writes the bytes and syncs them, and removes the file again if a
 * step after creation fails.
 */
#include "new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace hx::updatesigner {

namespace {

Outcome writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may accept fewer bytes than asked; of 100 bytes with 60 taken, the next round offers
    // the last 40.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // Interrupted by a signal before anything was written, so the same bytes are offered again.
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return failure(std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Outcome writeNewFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  // O_EXCL makes the existence test and the creation one step, leaving no gap in which another
  // process could create the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  // Nothing was created here, so whatever is at the path stays untouched.
  if (fd < 0) {
    if (errno == EEXIST)
      return failure(path.string() + " already exists; not replacing it");
    return failure("can't create " + path.string() + ": " + std::strerror(errno));
  }
  // The umask can only have narrowed the mode; this makes it exact.
  Outcome written = fchmod(fd, mode) == 0 ? writeAll(fd, bytes) : failure(std::strerror(errno));
  // Skipped after an earlier failure, so the first error is the one reported.
  if (written && fsync(fd) != 0)
    written = failure(std::strerror(errno));
  ::close(fd);
  // Reached only for a file this call created, so unlinking can't remove someone else's. The
  // reason was copied into written earlier, before close and unlink could change errno.
  if (!written) {
    ::unlink(path.c_str());
    return failure("couldn't write " + path.string() + ": " + written.error());
  }
  return {};
}

}  // namespace hx::updatesigner
