#include <windows.h>

#include "platform/process_identity.h"

namespace hx::platform {

// The creation time is kept by the system for the process's whole life and is unique to it.
std::optional<std::string> processStartMark(unsigned long processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr)
    return std::nullopt;
  FILETIME created{}, exited{}, kernel{}, user{};
  DWORD exitCode = 0;
  // A handle that someone still holds keeps an ended process's record: it is not running any more.
  const bool running = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
  const bool timed = GetProcessTimes(process, &created, &exited, &kernel, &user);
  CloseHandle(process);
  if (!running || !timed)
    return std::nullopt;
  const unsigned long long ticks =
      (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  return std::to_string(ticks);
}

}  // namespace hx::platform
