#include <sstream>

#include "autostart_probe.h"
#include "platform/child_process.h"

namespace hx::testing_support {

namespace {

const std::string kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RegAnswer {
  int status = -1;
  std::string output;
};

RegAnswer runReg(const std::vector<std::string>& arguments) {
  auto child = platform::startProcess({.program = "reg",
                                       .arguments = arguments,
                                       .environmentAdditions = {},
                                       .pipeOutput = true,
                                       .pipeError = true});
  if (!child)
    return {};
  RegAnswer answer;
  std::string errors;
  (void)platform::readBothToEnd(child->output, child->error, answer.output, errors);
  answer.status = child->wait().value_or(-1);
  return answer;
}

}  // namespace

// reg.exe prints the value as "    Halvex    REG_SZ    <data>".
std::optional<std::string> registeredAutostartCommand() {
  const RegAnswer answer = runReg({"query", kRunKey, "/v", "Halvex"});
  if (answer.status != 0)
    return std::nullopt;
  std::istringstream lines(answer.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t type = line.find("REG_SZ");
    if (type == std::string::npos)
      continue;
    const std::size_t start = line.find_first_not_of(' ', type + 6);
    std::string data = start == std::string::npos ? std::string() : line.substr(start);
    while (!data.empty() && (data.back() == '\r' || data.back() == ' '))
      data.pop_back();
    return data;
  }
  return std::string();
}

void registerAutostartByHand(const std::string& command) {
  (void)runReg({"add", kRunKey, "/v", "Halvex", "/t", "REG_SZ", "/d", command, "/f"});
}

}  // namespace hx::testing_support
