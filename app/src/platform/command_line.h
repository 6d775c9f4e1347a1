// The arguments this process was started with.
#pragma once

#include <string>
#include <vector>

namespace hx::platform {

// As UTF-8, the program's name first. `argc` and `argv` are main's. On Windows they are ignored: the
// arguments come from the process's own command line, split by the system's rules, so that text outside
// the ANSI code page arrives unchanged.
std::vector<std::string> processArguments(int argc, char** argv);

}  // namespace hx::platform
