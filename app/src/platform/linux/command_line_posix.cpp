/*
 * Copies the arguments, program name included, into strings of their own.
 */
#include "platform/command_line.h"

namespace hx::platform {

std::vector<std::string> processArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace hx::platform
