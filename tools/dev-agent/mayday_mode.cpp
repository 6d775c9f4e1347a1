// Quick Support: "mayday --url <relay> --access view|control", driven by the program over standard input
// and output. A scenario file with a "mayday" member scripts it; otherwise it works with the development
// service.
#include <iostream>

#include "agent_modes.h"
#include "mayday_demo.h"
#include "mayday_scenario.h"
#include "scenario_file.h"

namespace hx::devagent {

int maydayMode(const std::vector<std::string>& arguments) {
  const bool wellFormed = arguments.size() == 4 && arguments[0] == "--url" &&
                          arguments[1].starts_with("wss://") && arguments[2] == "--access" &&
                          (arguments[3] == "view" || arguments[3] == "control");
  if (!wellFormed) {
    std::cerr << "usage: hx-agent mayday --url wss://HOST/ws --access view|control\n";
    return 2;
  }
  const auto scenario = readScenario();
  if (!scenario) {
    std::cerr << "hx-agent: " << scenario.error() << '\n';
    return 2;
  }
  ControlLineReader control;
  if (scenario->contains("mayday"))
    return runMaydayScenario((*scenario)["mayday"], control);
  return runMaydayDemo(arguments[3], control);
}

}  // namespace hx::devagent
