/*
 * Finds the user's settings, data and temporary folders from environment variables, with
 * fallbacks. The settings and data lookups try their XDG variable first, then a fixed path under
 * the home folder, and give nullopt when neither is known. The temporary folder always has an
 * answer, and private folders are made inside it.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "platform/folders.h"

namespace hx::platform {

namespace {

std::optional<std::filesystem::path> absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // The XDG rules say a relative path in these variables is invalid and must be ignored.
  if (value == nullptr || value[0] != '/')
    return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> homeFolder() {
  if (auto home = absoluteEnv("HOME"))
    return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no suggested size, so 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with found still null means the user has no entry, so both are checked.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> xdgFolder(const char* variable, const char* underHome) {
  if (auto folder = absoluteEnv(variable))
    return folder;
  if (auto home = homeFolder())
    return *home / underHome;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roamingAppDataFolder() {
  return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> localAppDataFolder() {
  return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path tempFolder() {
  if (auto folder = absoluteEnv("TMPDIR"))
    return *folder;
  return "/tmp";
}

// With TMPDIR unset and the prefix "hx-", the pattern is "/tmp/hx-XXXXXX"; mkdtemp overwrites the
// six X's in place, so pattern then holds the real name.
Result<std::filesystem::path> makePrivateFolder(std::string_view namePrefix) {
  std::string pattern = (tempFolder() / namePrefix).string() + "XXXXXX";
  // mkdtemp makes the folder with mode 0700, under a name it has just made unique.
  if (mkdtemp(pattern.data()) == nullptr)
    return failure(std::strerror(errno));
  return std::filesystem::path(pattern);
}

std::string pathText(const std::filesystem::path& path) {
  return withInvalidUtf8Replaced(path.native());
}

}  // namespace hx::platform
