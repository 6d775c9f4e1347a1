#include <windows.h>

#include "platform/process_info.h"
#include "platform/windows/wide_text.h"

namespace hx::platform {

unsigned long currentProcessId() {
  return GetCurrentProcessId();
}

void nameThisThread(const char* name) {
  // Windows 10 1607 and later; looked up because older systems lack it, and this toolchain's headers too.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
  if (found == nullptr)
    return;
  const auto setDescription = reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(found));
  setDescription(GetCurrentThread(), wideText(name).c_str());
}

}  // namespace hx::platform
