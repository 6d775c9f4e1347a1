// CREATE_NEW fails on anything already at the path, a link included. The file takes the folder's
// inherited access list, which in the user's local application-data folder admits only the user and the
// system.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/new_file.h"
#include "platform/windows/wide_text.h"

namespace hx::platform {

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return failure(systemErrorText(GetLastError()));
  return NewFile(reinterpret_cast<std::intptr_t>(file));
}

namespace {

// Another process (a virus scanner, an indexer, another Halvex replacing the same file) may hold the
// target open for a moment.
bool heldOpenElsewhere(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Fills the new file and moves it over the target; the new file is gone afterwards either way.
Outcome fillAndMoveOver(NewFile& file, const std::filesystem::path& temporary,
                        const std::filesystem::path& target, std::string_view bytes) {
  Outcome done = file.write(bytes);
  if (done)
    done = file.flushToDisk();
  file.close();
  if (done) {
    BOOL moved = FALSE;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 10; ++attempt) {
      moved = MoveFileExW(temporary.wstring().c_str(), target.wstring().c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
      error = moved ? ERROR_SUCCESS : GetLastError();
      if (moved || !heldOpenElsewhere(error))
        break;
      Sleep(50);
    }
    if (!moved)
      done = failure(systemErrorText(error));
  }
  if (!done)
    DeleteFileW(temporary.wstring().c_str());
  return done;
}

}  // namespace

Outcome NewFile::replaceWhole(const std::filesystem::path& target, std::string_view bytes) {
  // The process id and a count make the name unique among running processes; one left behind by an ended
  // process is skipped, as CREATE_NEW refuses it, and the next name tried.
  static std::atomic<unsigned> count{0};
  for (int attempt = 1;; ++attempt) {
    std::filesystem::path temporary = target;
    temporary += "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count++);
    auto created = create(temporary);
    if (created)
      return fillAndMoveOver(*created, temporary, target, bytes);
    if (attempt == 16)
      return failure(created.error());
  }
}

Outcome NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(reinterpret_cast<HANDLE>(native_), bytes.data(), chunk, &written, nullptr))
      return failure(systemErrorText(GetLastError()));
    bytes.remove_prefix(written);
  }
  return {};
}

Outcome NewFile::flushToDisk() {
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(native_)))
    return failure(systemErrorText(GetLastError()));
  return {};
}

void NewFile::close() {
  if (native_ != -1)
    CloseHandle(reinterpret_cast<HANDLE>(std::exchange(native_, -1)));
}

}  // namespace hx::platform
