// Building a command line that the started program splits back into exactly the arguments given.
#pragma once

#include <string>
#include <vector>

namespace hx::platform {

// The program in double quotes (a path has none of its own), then each argument quoted only where it
// needs it, by the rules that CommandLineToArgvW and the C runtime split by: backslashes are literal
// unless they come before a double quote, which they then escape in pairs.
std::wstring quotedCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

// The arguments alone, quoted the same way and separated by spaces (the shell takes them apart from the
// program).
std::wstring quotedArguments(const std::vector<std::wstring>& arguments);

}  // namespace hx::platform
