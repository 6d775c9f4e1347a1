#include <windows.h>
// The known folders' declarations need windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include <random>
#include <string>

#include "platform/folders.h"
#include "platform/windows/wide_text.h"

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

// A random name that CreateDirectoryW refuses to reuse; the folder takes the temporary folder's access list,
// which for the user's own temporary folder admits only the user and the system.
Result<std::filesystem::path> makePrivateFolder(std::string_view namePrefix) {
  std::random_device random;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name(namePrefix);
    for (int digit = 0; digit < 16; ++digit)
      name += "0123456789abcdef"[random() % 16];
    const std::filesystem::path folder = tempFolder() / wideText(name);
    if (CreateDirectoryW(folder.wstring().c_str(), nullptr))
      return folder;
    error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
      break;
  }
  return failure(systemErrorText(error));
}

std::string pathText(const std::filesystem::path& path) {
  return utf8Text(path.native());
}

}  // namespace hx::platform
