// Unattended mode: reports to the development service so that this PC shows online, and passes on the
// service's "update now" to the program as HX_UPDATE_NOW.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "agent_modes.h"
#include "parent_watch.h"
#include "roaming_folder.h"
#include "scenario_file.h"
#include "service_calls.h"

namespace hx::devagent {

namespace {

using nlohmann::json;

std::string enrolledDeviceId() {
  std::ifstream file(roamingFolder() / "agent.json");
  const json value = json::parse(file, nullptr, false);
  if (value.is_object() && value.contains("device_id") && value["device_id"].is_string())
    return value["device_id"].get<std::string>();
  return "";
}

// Whether the service's answer to a report wants this PC updated now.
bool asksForUpdate(const Answer& answer) {
  const json reply = answer.parsed();
  return answer.status == 200 && reply.is_object() && reply.value("updateNow", json(false)) == true;
}

}  // namespace

int runMode() {
  const json script = readScenario().value_or(json::object()).value("run", json::object());
  const auto started = std::chrono::steady_clock::now();
  const auto since = [&started](long long ms) { return started + std::chrono::milliseconds(ms); };

  // Once the program has stopped reading (it rejected a line, or it quit), a write fails with EPIPE, as
  // the program starts its agent with SIGPIPE ignored: nobody listens any more, and the agent goes on with
  // its work rather than ending.
  std::thread printer;
  if (script.contains("lines") && script["lines"].is_array()) {
    printer = std::thread([lines = script["lines"], &since] {
      for (const auto& line : lines) {
        std::this_thread::sleep_until(since(line.value("afterMs", 0LL)));
        std::cout << line.value("text", "") << bytesFromHex(line.value("hex", "")).value_or("") << '\n'
                  << std::flush;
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
  bool removed = false;
  for (;;) {
    exitIfParentGone();
    // An agent that was never enrolled has nothing to report, and no removal to hear of.
    const std::string deviceId = report && !removed ? enrolledDeviceId() : "";
    if (!deviceId.empty()) {
      const Answer answer = callService("/api/agent/report", json{{"deviceId", deviceId}});
      if (answer.status == 410) {
        // Once removed, the agent stays up idle until it is stopped, as a real one waiting for re-enrolment.
        removed = true;
        std::cout << "HX_ENROLL_REQUIRED: this device was removed from its account\n" << std::flush;
      } else if (asksForUpdate(answer)) {
        // The program fetches and runs the update itself.
        std::cout << "HX_UPDATE_NOW\n" << std::flush;
      }
    }
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace hx::devagent
