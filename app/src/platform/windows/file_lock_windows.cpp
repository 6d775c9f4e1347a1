// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it points to; a file that turns out to
// be one is refused.
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/windows/wide_text.h"

namespace hx::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return failure(systemErrorText(GetLastError()));
  BY_HANDLE_FILE_INFORMATION information{};
  DWORD error = ERROR_SUCCESS;
  if (!GetFileInformationByHandle(file, &information))
    error = GetLastError();
  else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    error = ERROR_CANT_ACCESS_FILE;
  OVERLAPPED whole{};
  if (error == ERROR_SUCCESS && !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole))
    error = GetLastError();
  if (error != ERROR_SUCCESS) {
    CloseHandle(file);
    return failure(systemErrorText(error));
  }
  return FileLock(reinterpret_cast<std::intptr_t>(file));
}

FileLock::~FileLock() {
  // Closing the handle lets the lock go.
  if (native_ != -1)
    CloseHandle(reinterpret_cast<HANDLE>(native_));
}

}  // namespace hx::platform
