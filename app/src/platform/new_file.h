// A file created for this program alone: it must not exist yet, and only its owner may read, write or
// run it. Used for the staged installer, which is run once its checksum matched; and, under a name of its
// own beside the file it replaces, for files that are rewritten whole (app.json).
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

  // Replaces the file at `target` with the bytes, whole or not at all, even when other processes do the
  // same at once: the bytes go to a new file beside it under a name no one else uses (readable and
  // writable by its owner alone, never through a link), which is flushed to the disk and renamed over the
  // target; then the folder is flushed, so that the rename lasts too. On a failure before the rename the
  // new file is removed and the target left as it was; a failed flush of the folder is reported, with the
  // target already replaced. Failure: the system's words.
  static Outcome replaceWhole(const std::filesystem::path& target, std::string_view bytes);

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
