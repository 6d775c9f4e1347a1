// The unattended agent's standard output as its reader takes it. The first input byte sets how the source
// behaves: bit 0 makes the last read fail instead of ending the output, bit 1 makes the self-update
// succeed, and bits 2 to 4 say how many of the next bytes are read sizes, used in turn (0 stands for the
// whole buffer). The rest is the output.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "agent/agent_output_reader.h"
#include "fuzz_checks.h"

namespace {

using fuzz::require;

const std::string kRemovedLine =
    "Halvex: this PC is no longer registered on the account. Re-run the installer to sign in again.\n";
const std::string kUpdateFailedLine = "Halvex: update failed: the fuzzer's update failed\n";

struct Source {
  std::string_view output;
  std::string_view readSizes;
  bool failsAtEnd = false;
};

struct ReaderRun {
  bool removed = false;
  int updates = 0;
  std::string diagnostics;

  bool operator==(const ReaderRun&) const = default;
};

ReaderRun readAll(const Source& source, bool updateSucceeds) {
  std::string_view rest = source.output;
  std::size_t nextSize = 0;
  const hx::AgentOutputSource read = [&](std::span<char> buffer) -> hx::Result<std::size_t> {
    require(!buffer.empty());
    if (rest.empty())
      return source.failsAtEnd ? hx::Result<std::size_t>(hx::failure("Input/output error"))
                               : hx::Result<std::size_t>(0);
    std::size_t count = std::min(rest.size(), buffer.size());
    if (!source.readSizes.empty()) {
      const auto size = static_cast<std::uint8_t>(source.readSizes[nextSize++ % source.readSizes.size()]);
      if (size != 0)
        count = std::min<std::size_t>(count, size);
    }
    std::copy_n(rest.begin(), count, buffer.begin());
    rest.remove_prefix(count);
    return count;
  };
  ReaderRun run;
  std::atomic<bool> removed{false};
  std::ostringstream diagnostics;
  hx::readAgentOutput(
      read, removed,
      [&]() -> hx::Outcome {
        ++run.updates;
        if (updateSucceeds)
          return {};
        return hx::failure("the fuzzer's update failed");
      },
      diagnostics);
  run.removed = removed;
  run.diagnostics = diagnostics.str();
  return run;
}

// Only the two fixed messages, one for each removal and one for each failed update; never the agent's text.
void checkDiagnostics(const ReaderRun& run, bool updateSucceeds) {
  std::string_view rest = run.diagnostics;
  int removals = 0;
  int failedUpdates = 0;
  while (!rest.empty()) {
    if (rest.starts_with(kRemovedLine)) {
      ++removals;
      rest.remove_prefix(kRemovedLine.size());
    } else {
      require(rest.starts_with(kUpdateFailedLine));
      ++failedUpdates;
      rest.remove_prefix(kUpdateFailedLine.size());
    }
  }
  require(run.removed == (removals > 0));
  require(failedUpdates == (updateSucceeds ? 0 : run.updates));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t mode = data[0];
  const bool failsAtEnd = (mode & 1) != 0;
  const bool updateSucceeds = (mode & 2) != 0;
  const std::string_view rest = fuzz::asText(data + 1, size - 1);
  const std::size_t sizeCount = std::min<std::size_t>(mode >> 2 & 7, rest.size());

  const Source chunked{rest.substr(sizeCount), rest.substr(0, sizeCount), failsAtEnd};
  const ReaderRun run = readAll(chunked, updateSucceeds);
  checkDiagnostics(run, updateSucceeds);

  // Where the reads happen to split the output must not change what the reader did.
  const Source whole{chunked.output, {}, failsAtEnd};
  require(readAll(whole, updateSucceeds) == run);
  return 0;
}
