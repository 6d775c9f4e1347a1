/*
 * Reads and writes the Halvex value of the current user's Run key by running the reg command and
 * parsing what it prints.
 */
#include <sstream>

#include "autostart_probe.h"
#include "run_program.h"

namespace hx::testing_support {

namespace {

const std::string kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

ProgramRun runReg(const std::vector<std::string>& arguments) {
  return runProgram("reg", arguments, "");
}

}  // namespace

// reg.exe prints the value as "    Halvex    REG_SZ    <data>".
std::optional<std::string> registeredAutostartCommand() {
  const ProgramRun answer = runReg({"query", kRunKey, "/v", "Halvex"});
  if (answer.exitStatus != 0)
    return std::nullopt;
  std::istringstream lines(answer.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t type = line.find("REG_SZ");
    if (type == std::string::npos)
      continue;
    // Skips the six characters of REG_SZ and the spaces after it; with the type at 14, the search
    // starts at 20 and the data at 24.
    const std::size_t start = line.find_first_not_of(' ', type + 6);
    std::string data = start == std::string::npos ? std::string() : line.substr(start);
    // Text mode or not, a carriage return left by getline must not become part of the command.
    while (!data.empty() && (data.back() == '\r' || data.back() == ' '))
      data.pop_back();
    return data;
  }
  // The query succeeded but printed no REG_SZ line, which stays distinct from having no entry.
  return std::string();
}

void registerAutostartByHand(const std::string& command) {
  (void)runReg({"add", kRunKey, "/v", "Halvex", "/t", "REG_SZ", "/d", command, "/f"});
}

}  // namespace hx::testing_support
