/*
 * Rebuilds the argument list as UTF-8 from the process's wide command line, ignoring both
 * parameters.
 */
#include <windows.h>
// CommandLineToArgvW is declared here, after windows.h.
#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/windows/wide_text.h"

namespace hx::platform {

std::vector<std::string> processArguments(int, char**) {
  int count = 0;
  wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (split == nullptr)
    return arguments;
  for (int i = 0; i < count; ++i)
    arguments.push_back(utf8Text(split[i]));
  // One call frees the array and its strings, already converted above.
  LocalFree(split);
  return arguments;
}

}  // namespace hx::platform
