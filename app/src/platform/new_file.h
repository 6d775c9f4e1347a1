// A file created for this program alone: it must not exist yet, and only its owner may read, write or
// run it. Used for the staged installer, which is run once its checksum matched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace hx::platform {

class NewFile {
 public:
  // Fails when anything exists at the path: a file left behind is never reused. Failure: the system's words.
  static Result<NewFile> create(const std::filesystem::path& path);

  NewFile(NewFile&& other) noexcept : native_(std::exchange(other.native_, -1)) {}
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  ~NewFile() { close(); }

  Outcome write(std::string_view bytes);
  // Waits until the data is on the disk.
  Outcome flushToDisk();
  void close();

 private:
  // A descriptor on POSIX systems, a HANDLE's value on Windows; -1 once closed.
  explicit NewFile(std::intptr_t native) : native_(native) {}
  std::intptr_t native_ = -1;
};

}  // namespace hx::platform
