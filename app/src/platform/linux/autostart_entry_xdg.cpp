// The XDG autostart entry $XDG_CONFIG_HOME/autostart/Halvex.desktop; present means on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/autostart_entry.h"

namespace hx::platform {

namespace {

std::string configHome() {
  // XDG's base-directory rules ignore a relative XDG_CONFIG_HOME.
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  if (configured != nullptr && configured[0] == '/')
    return configured;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config";
}

std::string autostartFolder() {
  return configHome() + "/autostart";
}

std::string entryPath() {
  return autostartFolder() + "/Halvex.desktop";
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

bool autostartEntryExists() {
  struct stat info;
  return ::lstat(entryPath().c_str(), &info) == 0;
}

void writeAutostartEntry(const std::string& executablePath) {
  const std::string folder = autostartFolder();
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
  if (!written || !closed || ::rename(temporary.c_str(), entryPath().c_str()) != 0)
    ::unlink(temporary.c_str());
}

void removeAutostartEntry() {
  ::unlink(entryPath().c_str());
}

}  // namespace hx::platform
