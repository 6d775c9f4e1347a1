#include "agent/agent_output_reader.h"

#include <array>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "update/self_update.h"

namespace hx {

namespace {

constexpr std::size_t kBufferSize = 8192;

// False when reading has to stop.
bool handleLine(std::string_view line, std::atomic<bool>& removedFromAccount, const SelfUpdateRun& selfUpdate,
                std::ostream& diagnostics) {
  if (!isValidUtf8(line))
    return false;
  if (line.find("HX_ENROLL_REQUIRED") != std::string_view::npos) {
    removedFromAccount = true;
    diagnostics << "Halvex: this PC is no longer registered on the account. Re-run the installer to sign in "
                   "again.\n"
                << std::flush;
  } else if (line.find("HX_UPDATE_NOW") != std::string_view::npos) {
    if (auto updated = selfUpdate(); !updated)
      diagnostics << "Halvex: update failed: " << updated.error() << '\n' << std::flush;
  }
  return true;
}

}  // namespace

Outcome selfUpdateForAgentReader() {
  return runSelfUpdate();
}

void readAgentOutput(const AgentOutputSource& source, std::atomic<bool>& removedFromAccount,
                     const SelfUpdateRun& selfUpdate, std::ostream& diagnostics) {
  std::array<char, kBufferSize> buffer;
  std::string pending;
  for (;;) {
    const auto got = source(buffer);
    if (!got)
      return;
    if (*got == 0)
      break;
    pending.append(buffer.data(), *got);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(pending.data() + start, end - start);
      if (line.ends_with('\r'))
        line.remove_suffix(1);
      if (!handleLine(line, removedFromAccount, selfUpdate, diagnostics))
        return;
    }
    pending.erase(0, start);
  }
  if (!pending.empty())
    handleLine(pending, removedFromAccount, selfUpdate, diagnostics);
}

}  // namespace hx
