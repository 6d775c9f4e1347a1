// hx-agent stand-in for tests and the demo. Modes:
//   enroll --email E --name N --password-stdin   enrols this PC with the development service and writes
//                                                "agent.json" into the roaming data folder
//   run                                          reports to the development service so this PC shows online
// HX_DEV_AGENT_SCENARIO may name a JSON file that scripts either mode for tests:
//   {"enroll": {"exitCode": 3, "stderr": "text", "stderrHex": "ff", "stdoutBytes": 0, "stderrBytes": 0,
//   "waitForFile": "path"},
//    "run": {"report": true, "lines": [{"afterMs": 0, "text": "HX_UPDATE_NOW"}], "exitAfterMs": 500,
//            "exitCode": 0}}
// HX_DEV_AGENT_REPORT_MS sets the report interval (default 5000).
// With "enroll.exitCode" set, enrolment does not contact the service and ends as scripted. The password is
// never printed, logged, written or passed on to anything but the service.
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json scenario() {
  const char* path = std::getenv("HX_DEV_AGENT_SCENARIO");
  if (path == nullptr || *path == '\0')
    return json::object();
  std::ifstream file(path);
  json value = json::parse(file, nullptr, false);
  return value.is_object() ? value : json::object();
}

std::string serviceOrigin() {
  const char* configured = std::getenv("HX_DEV_SERVICE_ORIGIN");
  return configured != nullptr && *configured != '\0' ? configured
                                                      : std::string(hx::settings::kServiceOrigin);
}

fs::path roamingFolder() {
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  if (configured != nullptr && configured[0] == '/')
    return fs::path(configured) / "Halvex";
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : ".") / ".config" / "Halvex";
}

size_t collect(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

struct Answer {
  long status = 0;  // 0: no answer
  std::string body;
  std::string failure;
};

Answer post(const std::string& path, const json& body) {
  Answer answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    answer.failure = "cannot start the HTTPS client";
    return answer;
  }
  const std::string url = serviceOrigin() + path;
  const std::string text = body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!hx::settings::kDevCaFile.empty()) {
    const std::string ca(hx::settings::kDevCaFile);
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  }
  const CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  else
    answer.failure = curl_easy_strerror(result);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

std::string errorText(const Answer& answer) {
  const json body = json::parse(answer.body, nullptr, false);
  if (body.is_object() && body.contains("error") && body["error"].is_string())
    return body["error"].get<std::string>();
  return "the service answered " + std::to_string(answer.status);
}

// For bytes that JSON text cannot carry, such as invalid UTF-8.
std::string hexDecoded(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

void waitForFile(const std::string& path) {
  while (!fs::exists(path))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int enroll(const std::vector<std::string>& arguments) {
  std::string email, name;
  bool passwordOnInput = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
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
  std::getline(std::cin, password);

  const json script = scenario().value("enroll", json::object());
  if (script.contains("waitForFile"))
    waitForFile(script["waitForFile"].get<std::string>());
  if (script.contains("stdoutBytes"))
    std::cout << std::string(script["stdoutBytes"].get<std::size_t>(), 'o') << std::flush;
  if (script.contains("stderrBytes"))
    std::cerr << std::string(script["stderrBytes"].get<std::size_t>(), 'e') << std::flush;
  if (script.contains("exitCode")) {
    std::cerr << script.value("stderr", "") << hexDecoded(script.value("stderrHex", "")) << std::flush;
    return script["exitCode"].get<int>();
  }

  const Answer answer = post("/api/agent/enroll", {{"email", email}, {"password", password}, {"name", name}});
  if (answer.status == 0) {
    std::cerr << "couldn't reach the Halvex service: " << answer.failure << '\n';
    return 2;
  }
  if (answer.status != 200) {
    std::cerr << errorText(answer) << '\n';
    return 1;
  }
  const json body = json::parse(answer.body, nullptr, false);
  if (!body.is_object() || !body.contains("deviceId") || !body["deviceId"].is_string()) {
    std::cerr << "the Halvex service gave no device id\n";
    return 1;
  }
  const fs::path folder = roamingFolder();
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  const fs::path target = folder / "agent.json";
  const fs::path temporary = folder / "agent.json.tmp";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << json{{"device_id", body["deviceId"]}, {"name", body.value("name", name)}}.dump(2) << '\n';
    if (!file) {
      std::cerr << "couldn't write " << target.string() << '\n';
      return 1;
    }
  }
  fs::rename(temporary, target, ignored);
  if (ignored) {
    std::cerr << "couldn't write " << target.string() << '\n';
    return 1;
  }
  return 0;
}

std::string enrolledDeviceId() {
  std::ifstream file(roamingFolder() / "agent.json");
  const json value = json::parse(file, nullptr, false);
  if (value.is_object() && value.contains("device_id") && value["device_id"].is_string())
    return value["device_id"].get<std::string>();
  return "";
}

int run() {
  const json script = scenario().value("run", json::object());
  const auto started = std::chrono::steady_clock::now();
  const auto since = [&started](long long ms) { return started + std::chrono::milliseconds(ms); };

  std::thread printer;
  if (script.contains("lines") && script["lines"].is_array()) {
    printer = std::thread([lines = script["lines"], &since] {
      for (const auto& line : lines) {
        std::this_thread::sleep_until(since(line.value("afterMs", 0LL)));
        std::cout << line.value("text", "") << '\n' << std::flush;
      }
    });
  }
  if (script.contains("exitAfterMs")) {
    const long long after = script["exitAfterMs"].get<long long>();
    const int code = script.value("exitCode", 0);
    std::thread([after, code, &since] {
      std::this_thread::sleep_until(since(after));
      std::cout << std::flush;
      std::_Exit(code);
    }).detach();
  }

  const bool report = script.value("report", true);
  const char* intervalText = std::getenv("HX_DEV_AGENT_REPORT_MS");
  const auto interval = std::chrono::milliseconds(intervalText != nullptr ? std::atoll(intervalText) : 5000);
  // Tests set HX_DEV_AGENT_EXIT_WITH_PARENT so that an agent left behind by a failed test does not linger;
  // otherwise it outlives the program, as the real agent does.
  const char* parentText = std::getenv("HX_PARENT_PID");
  const bool exitWithParent =
      std::getenv("HX_DEV_AGENT_EXIT_WITH_PARENT") != nullptr && parentText != nullptr;
  const pid_t parent = exitWithParent ? static_cast<pid_t>(std::atoll(parentText)) : 0;
  bool removed = false;
  for (;;) {
    if (exitWithParent && getppid() != parent)
      std::_Exit(0);
    // An agent that was never enrolled has nothing to report, and no removal to hear of.
    const std::string deviceId = report && !removed ? enrolledDeviceId() : "";
    if (!deviceId.empty()) {
      const Answer answer = post("/api/agent/report", {{"deviceId", deviceId}});
      if (answer.status == 410) {
        // Once removed, the agent stays up idle until it is stopped, as a real one waiting for re-enrolment.
        removed = true;
        std::cout << "HX_ENROLL_REQUIRED: this device was removed from its account\n" << std::flush;
      }
    }
    std::this_thread::sleep_for(interval);
  }
  if (printer.joinable())
    printer.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) {
    std::cerr << "usage: hx-agent run | enroll --email E --name N --password-stdin\n";
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (arguments[0] == "enroll")
    return enroll({arguments.begin() + 1, arguments.end()});
  if (arguments[0] == "run")
    return run();
  std::cerr << "hx-agent: unknown mode " << arguments[0] << '\n';
  return 2;
}
