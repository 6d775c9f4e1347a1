#include <windows.h>
// The known folders' declarations need windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/folders.h"

namespace hx::platform {

namespace {

std::optional<std::filesystem::path> knownFolder(REFKNOWNFOLDERID which) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(which, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && path != nullptr && path[0] != L'\0')
    folder = std::filesystem::path(path);
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> roamingAppDataFolder() {
  return knownFolder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> localAppDataFolder() {
  return knownFolder(FOLDERID_LocalAppData);
}

// There is no known folder for temporary files; the system names it through TMP, TEMP or the profile.
std::filesystem::path tempFolder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH)
    return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(path, length));
}

}  // namespace hx::platform
