// A child for the platform tests, started through the platform layer. Modes:
//   args            the arguments after the mode, as the platform splits them, as a JSON array on stdout
//   env NAME        the variable's value on stdout, or "(unset)"
//   flood N         N bytes to standard output and N to standard error, in turns
//   exit N          ends with that status
//   sleep [S]       waits S seconds, a minute when not given
//   leave N         starts "sleep 5" sharing this probe's standard streams, then ends with status N at once,
//                   so its streams stay open after it has ended
//   own             after a line on standard input, the program's own path as the platform tells it
//   record FILE     the arguments after FILE, as a JSON array in FILE (for starts that give no pipes)
//   parent PROGRAM [ARGS...]   starts the program (sharing this probe's streams) from a thread that ends at
//                   the first line on standard input, prints "started PID", and ends when standard input
//                   does: a parent whose starting thread ends while the parent lives on
// With HX_PROBE_MARKER set, it first creates that file, so a test can tell that it ran under any name.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  if (const char* marker = std::getenv("HX_PROBE_MARKER"))
    std::ofstream(marker) << "ran\n";
  const std::vector<std::string> arguments = hx::platform::processArguments(argc, argv);
  if (arguments.size() < 2)
    return 2;
  const std::string& mode = arguments[1];
  if (mode == "args") {
    const std::string text =
        nlohmann::json(std::vector<std::string>(arguments.begin() + 2, arguments.end())).dump();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (mode == "record" && arguments.size() >= 3) {
    std::ofstream(arguments[2], std::ios::binary)
        << nlohmann::json(std::vector<std::string>(arguments.begin() + 3, arguments.end())).dump();
    return 0;
  }
  if (mode == "env" && arguments.size() == 3) {
    const char* value = std::getenv(arguments[2].c_str());
    std::fputs(value != nullptr ? value : "(unset)", stdout);
    return 0;
  }
  if (mode == "flood" && arguments.size() == 3) {
    const std::size_t total = std::stoul(arguments[2]);
    const std::string chunk(4096, 'o');
    for (std::size_t done = 0; done < total; done += chunk.size()) {
      const std::size_t size = std::min(chunk.size(), total - done);
      std::fwrite(chunk.data(), 1, size, stdout);
      std::fwrite(chunk.data(), 1, size, stderr);
    }
    return 0;
  }
  if (mode == "exit" && arguments.size() == 3)
    return std::stoi(arguments[2]);
  if (mode == "leave" && arguments.size() == 3) {
    // Not piped: the sleeper gets this probe's own standard streams. Dropping the record leaves it running.
    if (!hx::platform::startProcess({.program = hx::platform::ownExecutablePath().value_or(argv[0]),
                                     .arguments = {"sleep", "5"},
                                     .environmentAdditions = {}}))
      return 2;
    return std::stoi(arguments[2]);
  }
  if (mode == "own") {
    std::string line;
    std::getline(std::cin, line);
    const auto own = hx::platform::ownExecutablePath();
    std::fputs(own ? own->c_str() : ("no path: " + own.error()).c_str(), stdout);
    return 0;
  }
  if (mode == "parent" && arguments.size() >= 3) {
    std::optional<hx::platform::ChildProcess> child;
    std::mutex started;
    std::condition_variable told;
    bool tried = false;
    std::thread starter([&] {
      auto launched = hx::platform::startProcess(
          {.program = arguments[2],
           .arguments = std::vector<std::string>(arguments.begin() + 3, arguments.end()),
           .environmentAdditions = {}});
      {
        std::scoped_lock lock(started);
        if (launched)
          child = std::move(*launched);
        tried = true;
      }
      told.notify_one();
      std::string line;
      std::getline(std::cin, line);
    });
    {
      std::unique_lock lock(started);
      told.wait(lock, [&] { return tried; });
    }
    if (!child) {
      starter.detach();
      return 2;
    }
    std::cout << "started " << child->processId() << std::endl;
    starter.join();
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
  }
  if (mode == "sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(arguments.size() == 3 ? std::stoi(arguments[2]) : 60));
    return 0;
  }
  return 2;
}
