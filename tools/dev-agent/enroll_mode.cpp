// Enrolment: this PC joins an account of the development service, and "agent.json" records its device id.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "agent_modes.h"
#include "go_ahead.h"
#include "own_process_text.h"
#include "roaming_folder.h"
#include "scenario_file.h"
#include "service_calls.h"
#include "stream_keeper.h"

namespace hx::devagent {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// For tests of the hand-over: 0 when the password read is the expected one and appears neither in this
// process's command line nor in its environment; else an exit code, with the reason (never the password).
int checkPassword(const std::string& password, const std::string& expected) {
  // Equality comes first, so the searches below look for the right password. They are plain
  // substring searches: they also find it inside a longer argument or variable, and an empty
  // password counts as found, which ends with 7.
  if (password != expected) {
    std::cerr << "hx-agent: the password on standard input is not the expected one\n";
    return 6;
  }
  if (ownCommandLine().find(password) != std::string::npos) {
    std::cerr << "hx-agent: the password is in the command line\n";
    return 7;
  }
  if (ownEnvironment().find(password) != std::string::npos) {
    std::cerr << "hx-agent: the password is in the environment\n";
    return 8;
  }
  return 0;
}

}  // namespace

// The scripted steps run in a fixed order between reading the password and calling the service:
// password check, streams, rest of the input, hold, output, exit code. One that fails ends
// enrolment there with its own code.
int enrollMode(const std::vector<std::string>& arguments) {
  std::string email, name;
  bool passwordOnInput = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // An option that comes last without its value is skipped like an unknown one, and its text
    // stays empty.
    if (arguments[i] == "--email" && i + 1 < arguments.size())
      email = arguments[++i];
    else if (arguments[i] == "--name" && i + 1 < arguments.size())
      name = arguments[++i];
    else if (arguments[i] == "--password-stdin")
      passwordOnInput = true;
  }
  if (!passwordOnInput) {
    std::cerr << "hx-agent: enroll takes the password only on standard input (--password-stdin)\n";
    return 2;
  }
  std::string password;
  // Takes the first line without its line feed; what follows is read only if the scenario asks for
  // it.
  std::getline(std::cin, password);

  // No scenario, or one without "enroll", gives an empty object, so the scripted steps below are
  // all skipped.
  const json script = readScenario().value_or(json::object()).value("enroll", json::object());
  if (script.contains("expectPassword"))
    if (const int refused = checkPassword(password, script["expectPassword"].get<std::string>());
        refused != 0)
      return refused;
  if (script.contains("streamsKeptOpenMs"))
    if (auto left =
            leaveStreamsOpenFor(std::chrono::milliseconds(script["streamsKeptOpenMs"].get<long long>()));
        !left) {
      std::cerr << "hx-agent: " << left.error() << '\n';
      return 2;
    }
  if (script.value("readInputToEnd", false)) {
    std::string rest;
    while (std::getline(std::cin, rest)) {
    }
  }
  // The marker holds the name, so that a test can tell which of its sign-ins is the one held.
  if (script.contains("waitForFile") && !awaitGoAhead(script["waitForFile"].get<std::string>(), name))
    return kNoGoAheadExit;
  if (script.contains("stdoutBytes"))
    std::cout << std::string(script["stdoutBytes"].get<std::size_t>(), 'o') << std::flush;
  if (script.contains("stderrBytes"))
    std::cerr << std::string(script["stderrBytes"].get<std::size_t>(), 'e') << std::flush;
  if (script.contains("exitCode")) {
    std::cerr << script.value("stderr", "") << bytesFromHex(script.value("stderrHex", "")).value_or("")
              << std::flush;
    return script["exitCode"].get<int>();
  }

  const Answer answer =
      callService("/api/agent/enroll", json{{"email", email}, {"password", password}, {"name", name}});
  // Status 0 stands for no answer at all, so the reason is in failure and not in a response body.
  if (answer.status == 0) {
    std::cerr << "couldn't reach the Halvex service: " << answer.failure << '\n';
    return 2;
  }
  if (answer.status != 200) {
    std::cerr << errorText(answer) << '\n';
    return 1;
  }
  const json body = answer.parsed();
  // body is const, and indexing a const object by an absent member is undefined, so contains() has
  // to come before the type check.
  if (!body.is_object() || !body.contains("deviceId") || !body["deviceId"].is_string()) {
    std::cerr << "the Halvex service gave no device id\n";
    return 1;
  }
  const fs::path folder = roamingFolder();
  std::error_code ignored;
  // A failure here shows itself below, when the file in the folder cannot be opened.
  fs::create_directories(folder, ignored);
  const fs::path target = folder / "agent.json";
  const fs::path temporary = folder / "agent.json.tmp";
  {
    // The block closes the file before the rename, which Windows can refuse while it is open.
    std::ofstream file(temporary, std::ios::trunc);
    file << json{{"device_id", body["deviceId"]}, {"name", body.value("name", name)}}.dump(2) << '\n';
    if (!file) {
      std::cerr << "couldn't write " << target.string() << '\n';
      return 1;
    }
  }
  // Both names are in one folder, so the finished file replaces the old one in one step. A success
  // also clears an error left by create_directories.
  fs::rename(temporary, target, ignored);
  if (ignored) {
    std::cerr << "couldn't write " << target.string() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace hx::devagent
