// The XDG autostart entry $XDG_CONFIG_HOME/autostart/Halvex.desktop; present means on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/autostart_entry.h"
#include "platform/folders.h"

namespace hx::platform {

namespace {

// The same configuration folder as the program's data, so the two never disagree on where home is.
std::optional<std::string> autostartFolder() {
  const auto config = roamingAppDataFolder();
  if (!config)
    return std::nullopt;
  return (*config / "autostart").string();
}

void makeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  ::mkdir(path.c_str(), 0700);
}

// One argument of Exec=: double-quoted with the reserved characters backslash-escaped, '%' doubled so it
// is not read as a field code, then the string-value escapes of the key file format on top.
std::string execValue(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    if (c == '%')
      quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

bool writeWhole(int descriptor, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

std::optional<std::string> autostartEntryPath() {
  const auto folder = autostartFolder();
  if (!folder)
    return std::nullopt;
  return *folder + "/Halvex.desktop";
}

bool autostartEntryExists() {
  const auto path = autostartEntryPath();
  struct stat info;
  return path && ::lstat(path->c_str(), &info) == 0;
}

void writeAutostartEntry(const std::string& executablePath) {
  const auto path = autostartEntryPath();
  if (!path)
    return;
  const std::string folder = *autostartFolder();
  makeFolders(folder);
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Halvex\n"
      "Exec=" +
      execValue(executablePath) +
      "\n"
      "X-GNOME-Autostart-enabled=true\n";
  // Written beside the entry and renamed over it, so that a session starting meanwhile never reads half.
  std::string temporary = folder + "/.Halvex.desktop.XXXXXX";
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0)
    return;
  const bool written =
      ::fchmod(descriptor, 0644) == 0 && writeWhole(descriptor, text) && ::fsync(descriptor) == 0;
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path->c_str()) != 0)
    ::unlink(temporary.c_str());
}

void removeAutostartEntry() {
  if (const auto path = autostartEntryPath())
    ::unlink(path->c_str());
}

}  // namespace hx::platform
