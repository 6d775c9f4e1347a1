#include "agent/agent_output_reader.h"

#include <array>
#include <string_view>

#include "common/line_framer.h"
#include "update/self_update.h"

namespace hx {

namespace {

constexpr std::size_t kBufferSize = 8192;

void handleLine(std::string_view line, std::atomic<bool>& removedFromAccount, const SelfUpdateRun& selfUpdate,
                std::ostream& diagnostics) {
  if (line.find("HX_ENROLL_REQUIRED") != std::string_view::npos) {
    removedFromAccount = true;
    diagnostics << "Halvex: this PC is no longer registered on the account. Re-run the installer to sign in "
                   "again.\n"
                << std::flush;
  } else if (line.find("HX_UPDATE_NOW") != std::string_view::npos) {
    if (auto updated = selfUpdate(); !updated)
      diagnostics << "Halvex: update failed: " << updated.error() << '\n' << std::flush;
  }
}

}  // namespace

Outcome selfUpdateForAgentReader() {
  return runSelfUpdate();
}

void readAgentOutput(const AgentOutputSource& source, std::atomic<bool>& removedFromAccount,
                     const SelfUpdateRun& selfUpdate, std::ostream& diagnostics) {
  // A rejected line (not UTF-8, or too long) has no effect, and reading goes on at the next line: closing
  // the pipe instead would leave the agent writing into a pipe nobody reads.
  const LineSink onLine = [&](FramedLine line) {
    if (line)
      handleLine(*line, removedFromAccount, selfUpdate, diagnostics);
  };
  LineFramer framer;
  std::array<char, kBufferSize> buffer;
  for (;;) {
    const auto got = source(buffer);
    if (!got)
      return;
    if (*got == 0)
      break;
    framer.feed(std::string_view(buffer.data(), *got), onLine);
  }
  framer.finish(onLine);
}

}  // namespace hx
