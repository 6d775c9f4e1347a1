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

// There is no known folder for temporary files; the system names it through TMP, TEMP or the profile, and
// the name may be longer than MAX_PATH. The system-wide temporary folder is shared by every user, so it is
// never the answer: where the system names none, the user's own default under the local folder is.
std::filesystem::path tempFolder() {
  std::wstring path(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0)
      break;
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(length);  // the length the name needs, with its terminator
  }
  const auto local = localAppDataFolder();
  return local ? *local / "Temp" : std::filesystem::path();
}

}  // namespace hx::platform
