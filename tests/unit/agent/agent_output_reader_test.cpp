#include "agent/agent_output_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace hx {
namespace {

const std::string kRemovedMessage =
    "Halvex: this PC is no longer registered on the account. Re-run the installer to sign in again.\n";

// Hands out the chunks one per read, then the end of output (or a failure, when asked).
AgentOutputSource chunks(std::vector<std::string> pieces, bool failAtEnd = false) {
  auto state = std::make_shared<std::pair<std::vector<std::string>, std::size_t>>(std::move(pieces), 0);
  return [state, failAtEnd](std::span<char> buffer) -> Result<std::size_t> {
    auto& [list, next] = *state;
    if (next == list.size())
      return failAtEnd ? Result<std::size_t>(failure("Input/output error")) : Result<std::size_t>(0);
    std::string& piece = list[next];
    const std::size_t count = std::min(piece.size(), buffer.size());
    piece.copy(buffer.data(), count);
    piece.erase(0, count);
    if (piece.empty())
      ++next;
    return count;
  };
}

struct ReaderRun {
  bool removed = false;
  int updates = 0;
  std::string diagnostics;
};

ReaderRun read(const AgentOutputSource& source, bool updateSucceeds = false) {
  ReaderRun run;
  std::atomic<bool> removed{false};
  std::ostringstream diagnostics;
  readAgentOutput(
      source, removed,
      [&run, updateSucceeds]() -> Outcome {
        ++run.updates;
        if (updateSucceeds)
          return {};
        return failure("couldn't read the update envelope: Connection refused");
      },
      diagnostics);
  run.removed = removed;
  run.diagnostics = diagnostics.str();
  return run;
}

struct Case {
  const char* name;
  std::vector<std::string> output;
  bool removed;
  int updates;
};

TEST(AgentOutputReader, MarkersByContainmentLineEndingsAndStops) {
  const std::string invalid = "bad \xC3\x28 byte\n";
  const Case cases[] = {
      {"plain lines are ignored", {"starting\n", "connected\n"}, false, 0},
      {"removal marker", {"HX_ENROLL_REQUIRED\n"}, true, 0},
      {"update marker inside other text", {"note: HX_UPDATE_NOW please\n"}, false, 1},
      {"both markers only set the removal flag", {"HX_UPDATE_NOW HX_ENROLL_REQUIRED\n"}, true, 0},
      {"crlf line ending", {"HX_UPDATE_NOW\r\n"}, false, 1},
      {"final line without a line break", {"one\nHX_ENROLL_REQUIRED"}, true, 0},
      {"marker split across reads", {"xx HX_UPD", "ATE_N", "OW yy\n"}, false, 1},
      {"each of several lines in one read", {"HX_UPDATE_NOW\nHX_UPDATE_NOW\nHX_UPDATE_NOW\n"}, false, 3},
      {"line longer than the buffer", {std::string(20000, 'a') + "HX_UPDATE_NOW\n"}, false, 1},
      {"invalid UTF-8 stops reading", {"HX_UPDATE_NOW\n", invalid, "HX_ENROLL_REQUIRED\n"}, false, 1},
      {"overlong encoding stops reading", {"\xC0\xAF\n", "HX_ENROLL_REQUIRED\n"}, false, 0},
      {"surrogate stops reading", {"\xED\xA0\x80\n", "HX_ENROLL_REQUIRED\n"}, false, 0},
      {"valid multibyte text is read on",
       {"caf\xC3\xA9 \xF0\x9F\x98\x80\n", "HX_ENROLL_REQUIRED\n"},
       true,
       0},
      {"empty output", {}, false, 0},
  };
  for (const auto& c : cases) {
    const ReaderRun run = read(chunks(c.output));
    EXPECT_EQ(run.removed, c.removed) << c.name;
    EXPECT_EQ(run.updates, c.updates) << c.name;
  }
}

TEST(AgentOutputReader, WritesItsDiagnosticsToTheGivenStream) {
  const ReaderRun removed = read(chunks({"HX_ENROLL_REQUIRED\n"}));
  EXPECT_EQ(removed.diagnostics, kRemovedMessage);

  const ReaderRun failedUpdate = read(chunks({"HX_UPDATE_NOW\n", "HX_UPDATE_NOW\n"}));
  EXPECT_EQ(failedUpdate.updates, 2) << "a failed update does not stop the reader";
  EXPECT_EQ(failedUpdate.diagnostics,
            "Halvex: update failed: couldn't read the update envelope: Connection refused\n"
            "Halvex: update failed: couldn't read the update envelope: Connection refused\n");

  const ReaderRun goodUpdate = read(chunks({"HX_UPDATE_NOW\n"}), /*updateSucceeds=*/true);
  EXPECT_EQ(goodUpdate.updates, 1);
  EXPECT_EQ(goodUpdate.diagnostics, "");
}

TEST(AgentOutputReader, AReadFailureEndsWithoutTheUnfinishedLine) {
  const ReaderRun run = read(chunks({"HX_UPDATE_NOW\n", "HX_ENROLL_REQUIRED"}, /*failAtEnd=*/true));
  EXPECT_EQ(run.updates, 1);
  EXPECT_FALSE(run.removed);
}

}  // namespace
}  // namespace hx
