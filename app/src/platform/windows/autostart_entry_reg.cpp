// The per-user Run value "Halvex", written and read only through the system's reg.exe, whose exit status
// alone tells whether the value exists.
#include <string>

#include "platform/autostart_entry.h"
#include "platform/windows/launch_hidden.h"

namespace hx::platform {

namespace {
const std::string kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kValueName = "Halvex";

std::string regProgram() {
  return systemFolderProgram("reg.exe");
}
}  // namespace

std::optional<std::string> autostartEntryPath() {
  return kRunKey + "\\" + kValueName;
}

bool autostartEntryExists() {
  const auto status = launchHiddenAndWait(regProgram(), {"query", kRunKey, "/v", kValueName});
  return status && *status == 0;
}

void writeAutostartEntry(const std::string& executablePath) {
  (void)launchHiddenAndWait(regProgram(), {"add", kRunKey, "/v", kValueName, "/t", "REG_SZ", "/d",
                                           "\"" + executablePath + "\"", "/f"});
}

void removeAutostartEntry() {
  (void)launchHiddenAndWait(regProgram(), {"delete", kRunKey, "/v", kValueName, "/f"});
}

}  // namespace hx::platform
