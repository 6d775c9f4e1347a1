// CreateProcess refuses a program whose manifest asks for administrator rights (ERROR_ELEVATION_REQUIRED).
// The shell's "open" asks the user for them instead, as opening the installer by hand would; the user's
// refusal comes back as ERROR_CANCELLED, reported with the system's words.
#include <windows.h>
// ShellExecuteExW is declared here, after windows.h.
#include <objbase.h>
#include <shellapi.h>

#include "platform/child_process.h"
#include "platform/windows/command_line_quote.h"
#include "platform/windows/wide_text.h"

namespace hx::platform {

Outcome startInstaller(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::wstring> wideArguments;
  for (const auto& argument : arguments)
    wideArguments.push_back(wideText(argument));
  const std::wstring file = wideText(program);
  const std::wstring parameters = quotedArguments(wideArguments);
  // The shell may hand the start to its extensions, which want COM on the calling thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the start is complete on return, as the calling worker may end soon after. NO_UI: a failure
  // is reported by the caller, not in a box of the shell's.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL started = ShellExecuteExW(&info);
  const DWORD error = started ? ERROR_SUCCESS : GetLastError();
  if (info.hProcess != nullptr)
    CloseHandle(info.hProcess);
  if (SUCCEEDED(com))
    CoUninitialize();
  if (!started)
    return failure(systemErrorText(error));
  return {};
}

}  // namespace hx::platform
