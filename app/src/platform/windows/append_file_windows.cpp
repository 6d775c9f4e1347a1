// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it points to; a file that turns out to
// be one is refused.
#include <windows.h>

#include <algorithm>

#include "platform/append_file.h"
#include "platform/windows/wide_text.h"

namespace hx::platform {

// Opens or creates the file, checks through the open handle that it is no link, then appends in
// chunks; a failure midway leaves the earlier chunks in the file.
Outcome appendToFile(const std::filesystem::path& path, std::string_view bytes) {
  // Append access without general write access makes each write land at the file's current end,
  // even when another process has added to it.
  HANDLE file =
      CreateFileW(path.wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return failure(systemErrorText(GetLastError()));
  Outcome done;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information))
    done = failure(systemErrorText(GetLastError()));
  else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    done = failure(systemErrorText(ERROR_CANT_ACCESS_FILE));
  // A failed check skips the loop, so nothing is written through a link.
  while (done && !bytes.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so 2.5 GiB goes as 1, 1 and 0.5 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
      done = failure(systemErrorText(GetLastError()));
    bytes.remove_prefix(written);
  }
  CloseHandle(file);
  return done;
}

}  // namespace hx::platform
