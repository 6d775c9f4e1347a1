#include "agent/agent_output_reader.h"

#include <array>
#include <string>
#include <string_view>

namespace hx {

namespace {

constexpr std::size_t kBufferSize = 8192;

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t point;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
      point = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      point = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      point = byte & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size())
      return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      point = (point << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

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
  return failure("self-update is not available in this build");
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
