/*
 * Reads both texts from Linux's /proc, where NUL bytes separate the entries; the environment is
 * the one given at program start.
 */
#include <fstream>
#include <iterator>

#include "own_process_text.h"

namespace hx::devagent {

namespace {
std::string readProcFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}
}  // namespace

std::string ownCommandLine() {
  return readProcFile("/proc/self/cmdline");
}

std::string ownEnvironment() {
  return readProcFile("/proc/self/environ");
}

}  // namespace hx::devagent
