// Runs a program to its end for a test: feeds it standard input, collects standard output and error.
#pragma once

#include <string>
#include <vector>

namespace hx::testing_support {

struct ProgramRun {
  int exitStatus = -1;  // the exit code, or 128 + the signal number
  std::string out;
  std::string err;
};

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& input);

}  // namespace hx::testing_support
