/*
 * Fetches both texts from the Windows API as wide characters and returns them as UTF-8.
 */
#include <windows.h>

#include <cwchar>

#include "own_process_text.h"
#include "platform/windows/wide_text.h"

namespace hx::devagent {

std::string ownCommandLine() {
  return platform::utf8Text(GetCommandLineW());
}

std::string ownEnvironment() {
  std::string text;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // An empty string closes the block; "A=1" advances four characters, its terminator included.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
      text += platform::utf8Text(entry) + '\n';
    FreeEnvironmentStringsW(block);
  }
  return text;
}

}  // namespace hx::devagent
