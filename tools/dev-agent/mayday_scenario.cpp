/*
 * Turns a JSON list of steps into typed values and plays them in order against the program at the
 * other end of the standard streams. Parsing finishes before the first step runs, so a mistake in
 * a late step is reported before anything is written. Each step then writes output, waits, or
 * checks the next control line, and may end the run with an exit code. When no step has done so, a
 * closing loop waits for the revoke line or the end of input. Waits on control lines and pauses
 * are cut into short slices, so that a vanished parent is noticed during them.
 */
#include "mayday_scenario.h"

#include <filesystem>
#include <iostream>
#include <thread>
#include <variant>
#include <vector>

#include "go_ahead.h"
#include "parent_watch.h"
#include "scenario_file.h"
#include "stream_keeper.h"
#include "text_template.h"

namespace hx::devagent {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// How often a waiting agent looks whether its parent is still there.
constexpr auto kParentCheck = 100ms;
// These two differ from 2, which stands for a malformed scenario or a helper that could not be
// started. An "exit" step may still return the same numbers.
constexpr int kLineMismatchExit = 5;
constexpr int kInputEndedExit = 4;
// Enough for any over-long line a test needs, small enough to catch a typing slip.
constexpr std::int64_t kMaxRepeat = 64 * 1024 * 1024;

struct WriteText {
  TextTemplate text;
};
// Written exactly as held: no placeholders are filled in and no newline is added, so a script can
// leave a line unfinished.
struct WriteBytes {
  std::string bytes;
};
struct AwaitLine {
  TextTemplate text;
  bool prefixOnly = false;
};
struct Pause {
  std::chrono::milliseconds duration;
};
// Holds the script until the file exists: the test's go-ahead once it has seen what the lines so far did.
struct WaitForFile {
  std::filesystem::path path;
};
struct ExitWith {
  int code = 0;
};
// Leaves a helper holding the standard streams that long, however this process ends.
struct LeaveStreamsOpen {
  std::chrono::milliseconds duration;
};
using Step = std::variant<WriteText, WriteBytes, AwaitLine, Pause, WaitForFile, ExitWith, LeaveStreamsOpen>;

Result<std::string> stringValue(const json& value) {
  if (!value.is_string())
    return failure("its value must be a string");
  return value.get<std::string>();
}

// Both bounds are inclusive. A number with a fraction part such as 3.0 is refused. An unsigned
// value too large for 64 signed bits turns negative in the conversion, so a lower bound of 0
// refuses it as well.
Result<std::int64_t> integerIn(const json& value, std::int64_t low, std::int64_t high) {
  if (!value.is_number_integer() || value.get<std::int64_t>() < low || value.get<std::int64_t>() > high)
    return failure("its value must be an integer from " + std::to_string(low) + " to " +
                   std::to_string(high));
  return value.get<std::int64_t>();
}

// For example, byte "x", count 3 and then "\n" become the four bytes "xxx\n". Without "then"
// nothing follows the repeated byte, not even a newline.
Result<Step> repeatStep(const json& value) {
  if (!value.is_object() || !value.contains("byte") || !value.contains("count"))
    return failure("it needs an object with \"byte\", \"count\" and optionally \"then\"");
  for (auto member = value.begin(); member != value.end(); ++member)
    if (member.key() != "byte" && member.key() != "count" && member.key() != "then")
      return failure("unknown member \"" + member.key() + "\"");
  // size() counts UTF-8 bytes, so a single non-ASCII character is refused too.
  if (!value["byte"].is_string() || value["byte"].get<std::string>().size() != 1)
    return failure("\"byte\" must be a string of one character");
  const auto count = integerIn(value["count"], 0, kMaxRepeat);
  if (!count)
    return failure("\"count\": " + count.error());
  const auto then = stringValue(value.value("then", json("")));
  if (!then)
    return failure("\"then\": " + then.error());
  return WriteBytes{std::string(static_cast<std::size_t>(*count), value["byte"].get<std::string>()[0]) +
                    *then};
}

Result<Step> parseStep(const json& step) {
  // The object test has to come first: key() below throws on an iterator into anything but an
  // object, and an array of one element also has size 1.
  if (!step.is_object() || step.size() != 1)
    return failure("a step must be an object with exactly one member");
  const std::string kind = step.begin().key();
  const json& value = step.begin().value();
  // Shared by the three kinds that carry a template; make wraps the parsed template in the right
  // step. A bad placeholder fails here, while the filling in waits until the step runs.
  const auto withText = [&value](auto make) -> Result<Step> {
    const auto text = stringValue(value);
    if (!text)
      return failure(text.error());
    auto parsed = TextTemplate::parse(*text);
    if (!parsed)
      return failure(parsed.error());
    return make(std::move(*parsed));
  };
  if (kind == "emit")
    return withText([](TextTemplate text) -> Step { return WriteText{std::move(text)}; });
  if (kind == "await")
    return withText([](TextTemplate text) -> Step { return AwaitLine{std::move(text), false}; });
  if (kind == "awaitPrefix")
    return withText([](TextTemplate text) -> Step { return AwaitLine{std::move(text), true}; });
  if (kind == "emitHex") {
    const auto hex = stringValue(value);
    if (!hex)
      return failure(hex.error());
    auto bytes = bytesFromHex(*hex);
    if (!bytes)
      return failure("its value must be pairs of hexadecimal digits");
    return WriteBytes{std::move(*bytes)};
  }
  if (kind == "emitRepeat")
    return repeatStep(value);
  if (kind == "sleepMs") {
    const auto ms = integerIn(value, 0, 24 * 3600 * 1000);
    if (!ms)
      return failure(ms.error());
    return Pause{std::chrono::milliseconds(*ms)};
  }
  if (kind == "leaveStreamsOpenMs") {
    const auto ms = integerIn(value, 0, 24 * 3600 * 1000);
    if (!ms)
      return failure(ms.error());
    return LeaveStreamsOpen{std::chrono::milliseconds(*ms)};
  }
  if (kind == "waitForFile") {
    auto path = stringValue(value);
    if (!path || path->empty())
      return failure("its value must be a file's path");
    return WaitForFile{std::move(*path)};
  }
  if (kind == "exit") {
    // A POSIX parent sees just the low eight bits of an exit status, so 256 would look like 0.
    const auto code = integerIn(value, 0, 255);
    if (!code)
      return failure(code.error());
    return ExitWith{static_cast<int>(*code)};
  }
  return failure("unknown step kind");
}

// An empty array is valid and leads straight to the closing loop. Steps are numbered from 1 in
// messages.
Result<std::vector<Step>> parseSteps(const json& mayday) {
  if (!mayday.is_object() || !mayday.contains("steps") || !mayday["steps"].is_array())
    return failure("\"mayday\" must be an object with a \"steps\" array");
  std::vector<Step> steps;
  for (std::size_t i = 0; i < mayday["steps"].size(); ++i) {
    const json& step = mayday["steps"][i];
    auto parsed = parseStep(step);
    if (!parsed)
      return failure("step " + std::to_string(i + 1) + " " + step.dump() + ": " + parsed.error());
    steps.push_back(std::move(*parsed));
  }
  return steps;
}

// The deadline is fixed at the start, so time spent on the checks does not add up. A pause of 250
// ms sleeps for about 100, 100 and 50 ms; one of 0 returns at once.
void pauseWatchingParent(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
    exitIfParentGone();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kParentCheck));
  }
}

// The next control line; nothing once standard input has ended.
std::optional<std::string> nextLineWatchingParent(ControlLineReader& control) {
  for (;;) {
    auto read = control.next(kParentCheck);
    if (read.kind == ControlLineReader::Read::Kind::line)
      return std::move(read.line);
    if (read.kind == ControlLineReader::Read::Kind::ended)
      return std::nullopt;
    // Reached when the slice passed with neither a line nor the end of input.
    exitIfParentGone();
  }
}

// The exit code when the step ends the run.
std::optional<int> perform(const Step& step, ControlLineReader& control) {
  if (const auto* write = std::get_if<WriteText>(&step)) {
    writeOut(write->text.render() + "\n");
  } else if (const auto* bytes = std::get_if<WriteBytes>(&step)) {
    writeOut(bytes->bytes);
  } else if (const auto* await = std::get_if<AwaitLine>(&step)) {
    // Rendered once, before the wait: a ${NOW} in it is the time the wait began, and the messages
    // below show the very text that was compared.
    const std::string expected = await->text.render();
    const auto line = nextLineWatchingParent(control);
    if (!line) {
      std::cerr << "hx-agent: standard input ended while waiting for: " << expected << '\n';
      return kInputEndedExit;
    }
    // The next line has to match; others are not skipped in search of it. With the prefix form,
    // "HX_MAYDAY_DECISION " accepts a decision line whatever its payload.
    if (await->prefixOnly ? !line->starts_with(expected) : *line != expected) {
      std::cerr << "hx-agent: expected the control line " << (await->prefixOnly ? "starting with: " : ": ")
                << expected << "\n  got: " << *line << '\n';
      return kLineMismatchExit;
    }
  } else if (const auto* pause = std::get_if<Pause>(&step)) {
    pauseWatchingParent(pause->duration);
  } else if (const auto* gate = std::get_if<WaitForFile>(&step)) {
    if (!awaitGoAhead(gate->path, ""))
      return kNoGoAheadExit;
  } else if (const auto* leave = std::get_if<LeaveStreamsOpen>(&step)) {
    // This does not wait for the helper: the script goes on as soon as it has started.
    if (auto left = leaveStreamsOpenFor(leave->duration); !left) {
      std::cerr << "hx-agent: " << left.error() << '\n';
      return 2;
    }
  } else {
    // A step kind added to the variant needs its own branch above, since std::get throws when the
    // step holds anything but ExitWith.
    return std::get<ExitWith>(step).code;
  }
  return std::nullopt;
}

}  // namespace

int runMaydayScenario(const json& mayday, ControlLineReader& control) {
  const auto steps = parseSteps(mayday);
  if (!steps) {
    std::cerr << "hx-agent: bad mayday scenario: " << steps.error() << '\n';
    return 2;
  }
  for (const Step& step : *steps) {
    // Steps that just write never wait, so a long run of them would otherwise not look for the
    // parent.
    exitIfParentGone();
    // An exit code from a step skips the closing loop, so a later revoke gets no reply.
    if (const auto exitCode = perform(step, control))
      return *exitCode;
  }
  // Other control lines are read and dropped here. The end of input also gives 0, but without the
  // HX_MAYDAY_REVOKED line.
  while (const auto line = nextLineWatchingParent(control)) {
    if (*line == "HX_MAYDAY_REVOKE") {
      writeOut("HX_MAYDAY_REVOKED\n");
      return 0;
    }
  }
  return 0;
}

}  // namespace hx::devagent
