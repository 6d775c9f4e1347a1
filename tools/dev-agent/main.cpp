// hx-agent stand-in for tests and the demo. Modes:
//   enroll --email E --name N --password-stdin   enrols this PC with the development service and writes
//                                                "agent.json" into the roaming data folder
//   run                                          reports to the development service so this PC shows online
//                                                and writes HX_UPDATE_NOW when a report's answer says
//                                                "updateNow": true
//   mayday --url wss://HOST/ws --access view|control
//                                                Quick Support: event lines on standard output, control lines
//                                                on standard input; with the development service's relay
//                                                (/api/mayday/…), whose helper page is /connect/qr
// HX_DEV_AGENT_SCENARIO may name a JSON file that scripts these modes for tests:
//   {"enroll": {"exitCode": 3, "stderr": "text", "stderrHex": "ff", "stdoutBytes": 0, "stderrBytes": 0,
//   "waitForFile": "path", "expectPassword": "text", "readInputToEnd": true, "streamsKeptOpenMs": 30000},
//    "run": {"report": true, "lines": [{"afterMs": 0, "text": "HX_UPDATE_NOW", "hex": "ff"}],
//            "exitAfterMs": 500, "exitCode": 0},
//    "mayday": {"steps": [step, ...]}}
// Mayday steps run in order, each an object with one member:
//   {"emit": "text"}        the text and a line feed; ${ORIGIN} is the service origin, ${NOW} the time in
//                           Unix milliseconds, ${NOW+N} / ${NOW-N} that time moved by N milliseconds
//   {"emitHex": "48585f0a"} these bytes exactly, nothing added
//   {"emitRepeat": {"byte": "x", "count": 8193, "then": "\n"}}   count copies of the byte, then "then"
//   {"await": "line"}       the next control line must equal the text (placeholders filled in): else exit 5;
//                           exit 4 when standard input ends first
//   {"awaitPrefix": "HX_MAYDAY_DECISION "}   the same, but the line need only start with the text
//   {"sleepMs": 250}
//   {"waitForFile": "path"} wait until the file exists (a test's go-ahead; see below)
//   {"exit": 3}             exit at once with that code
//   {"leaveStreamsOpenMs": 60000}   leave a helper ("hx-agent linger MS") holding the standard streams open
//                           that long, so the event channel outlives this process
// After the last step it answers HX_MAYDAY_REVOKE with HX_MAYDAY_REVOKED and exits 0, ignores other lines,
// and exits 0 when standard input ends. A malformed scenario exits 2 with the reason on standard error.
// Each line of mode run is its "text", then the bytes that "hex" spells (for invalid UTF-8), then a line
// feed. HX_DEV_AGENT_CONTROL_LOG may name a file to which mode mayday appends every control line it reads.
// HX_DEV_AGENT_REPORT_MS sets the report interval of mode run (default 5000). HX_DEV_AGENT_EXIT_WITH_PARENT
// makes every mode but linger end when its parent is gone: the one named by HX_PARENT_PID, or else the
// process that started it (on Linux through a parent-death signal, on Windows looked at while modes wait).
// A "waitForFile" hold, of enrolment or of a mayday step, first writes "<path>.waiting" (whole; for
// enrolment it holds the name being enrolled), so a test can wait until the agent waits; a hold gives up
// after 5 minutes with exit code 9.
// With "enroll.exitCode" set, enrolment does not contact the service and ends as scripted. With
// "enroll.expectPassword", it first exits 6 unless the password read is that text, 7 if the password is in
// its command line, 8 if it is in its environment. "enroll.readInputToEnd" reads standard input to its
// end after the password, so a test can see whether the end ever comes. "enroll.streamsKeptOpenMs" first
// leaves a helper behind ("hx-agent linger MS", which only waits) that holds the standard streams open that
// long. The password is
// never printed, logged, written or passed on to anything but the service.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "agent_modes.h"
#include "parent_watch.h"
#include "service_calls.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) {
    std::cerr << "usage: hx-agent run | enroll --email E --name N --password-stdin | mayday --url URL "
                 "--access view|control\n";
    return 2;
  }
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  // The helper of "streamsKeptOpenMs" is there to outlive the agent that left it.
  if (arguments[0] == "linger" && rest.size() == 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(rest[0])));
    return 0;
  }
  hx::devagent::followParent();
  hx::devagent::prepareServiceCalls();
  if (arguments[0] == "enroll")
    return hx::devagent::enrollMode(rest);
  if (arguments[0] == "run")
    return hx::devagent::runMode();
  if (arguments[0] == "mayday")
    return hx::devagent::maydayMode(rest);
  std::cerr << "hx-agent: unknown mode " << arguments[0] << '\n';
  return 2;
}
