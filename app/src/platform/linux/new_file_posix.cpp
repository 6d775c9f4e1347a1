/*
 * Writes files through a raw descriptor, either as a brand-new file or as a whole replacement of
 * an existing one. A replacement is written and flushed under a temporary name, then renamed over
 * the target, so a reader sees the old bytes or the new ones, not a mixture.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/new_file.h"

namespace hx::platform {

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (descriptor < 0)
    return failure(std::strerror(errno));
  return NewFile(descriptor);
}

namespace {

Outcome flushFolder(const std::filesystem::path& folder) {
  const int descriptor =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0)
    return failure(std::strerror(errno));
  const int flushed = ::fsync(descriptor);
  // Saved at once, because close may overwrite errno.
  const int error = errno;
  ::close(descriptor);
  if (flushed != 0)
    return failure(std::strerror(error));
  return {};
}

}  // namespace

Outcome NewFile::replaceWhole(const std::filesystem::path& target, std::string_view bytes) {
  // mkostemp makes the name unique, and creates the file with O_EXCL and mode 0600.
  std::string temporary = target.string() + ".XXXXXX";
  // The temporary file sits beside the target, since rename cannot cross file systems.
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0)
    return failure(std::strerror(errno));
  NewFile file(descriptor);
  Outcome done = file.write(bytes);
  if (done)
    done = file.flushToDisk();
  file.close();
  if (done && ::rename(temporary.c_str(), target.c_str()) != 0)
    done = failure(std::strerror(errno));
  if (!done) {
    ::unlink(temporary.c_str());
    return done;
  }
  // Flushing the folder makes the rename itself last through a power loss. If this fails, the
  // target already has the new bytes.
  return flushFolder(target.parent_path());
}

Outcome NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(native_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return failure(std::strerror(errno));
    }
    // A write may take only part: if 4096 of 10000 bytes go out, the next round offers the
    // remaining 5904.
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
