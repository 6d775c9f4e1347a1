// CREATE_NEW fails on anything already at the path, a link included. The file takes the folder's
// inherited access list, which in the user's local application-data folder admits only the user and the
// system.
#include <windows.h>

#include <algorithm>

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
