// One holder at a time, across processes, for a file that several instances of the program read, change
// and write back whole: without it, one instance's change could be lost under another's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include "common/result.h"

namespace hx::platform {

class FileLock {
 public:
  // Waits until no other holder has the lock on the file at the path, which is made (readable and
  // writable by its owner alone) when missing; a link there is refused. Failure: the system's words.
  static Result<FileLock> acquire(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept : native_(std::exchange(other.native_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  // A descriptor on POSIX systems, a HANDLE's value on Windows.
  explicit FileLock(std::intptr_t native) : native_(native) {}
  std::intptr_t native_ = -1;
};

}  // namespace hx::platform
