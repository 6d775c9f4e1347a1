// The support process's two channels as the agent sees them: control lines from the program on standard
// input, and event bytes to it on standard output.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>

namespace hx::devagent {

// Reads control lines without blocking longer than asked, so the caller can poll the service and watch its
// parent meanwhile. Every line read is appended to the file HX_DEV_AGENT_CONTROL_LOG names, for tests.
class ControlLineReader {
 public:
  ControlLineReader();

  struct Read {
    enum class Kind { line, quiet, ended } kind;
    std::string line;  // without its line feed
  };
  // A line, or quiet when none came within the wait, or ended once standard input has closed (a last line
  // without a line feed is delivered first).
  Read next(std::chrono::milliseconds wait);

 private:
  Read deliver(std::string line);

  std::string pending_;
  bool inputClosed_ = false;
  std::ofstream log_;
};

// Writes the bytes to standard output at once.
void writeOut(std::string_view bytes);

}  // namespace hx::devagent
