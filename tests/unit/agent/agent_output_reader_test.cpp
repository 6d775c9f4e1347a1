/*
 * Runs readAgentOutput on scripted output and checks which lines set the removal flag, which start
 * an update and what reaches the diagnostics stream. A test builds a source, either a list of
 * chunks or one endless line; read() drives the reader until it returns and gathers the results in
 * a ReaderRun. The memory test also leans on the replaced allocation operators, whose totals are
 * shared by the whole program, so it measures growth from a starting value and not the totals
 * themselves.
 */
#include "agent/agent_output_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Every allocation of this test program is counted, so a test can see how much memory the reader holds at
// most. The size sits in front of each block.
namespace heap {
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
// The header is as wide as the strictest ordinary alignment, so the pointer handed out, block +
// kHeader, stays aligned for any type plain new must serve.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* take(std::size_t size) {
  // Must not allocate through operator new itself, which would recurse back into this function.
  void* block = std::malloc(size + kHeader);
  if (block == nullptr)
    throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = live += size;
  // Raises the peak to `now` unless another thread has already set it higher. A failed exchange
  // reloads `seen`, so the test against it is made again with the fresh value.
  for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return static_cast<char*>(block) + kHeader;
}

void give(void* pointer) noexcept {
  if (pointer == nullptr)
    return;
  // Steps back to the start of the block that take() got from malloc; the size stored there is
  // what has to leave the live total.
  char* block = static_cast<char*>(pointer) - kHeader;
  live -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}
}  // namespace heap

void* operator new(std::size_t size) {
  return heap::take(size);
}
void* operator new[](std::size_t size) {
  return heap::take(size);
}
void operator delete(void* pointer) noexcept {
  heap::give(pointer);
}
void operator delete[](void* pointer) noexcept {
  heap::give(pointer);
}
// The sized forms ignore the size they are given, because the header already holds it. All the
// forms here must go through give(): free() on a pointer that lies kHeader bytes into its block
// would corrupt the heap.
void operator delete(void* pointer, std::size_t) noexcept {
  heap::give(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  heap::give(pointer);
}

namespace hx {
namespace {

const std::string kRemovedMessage =
    "Halvex: this PC is no longer registered on the account. Re-run the installer to sign in again.\n";

// Hands out the chunks one per read, then the end of output (or a failure, when asked).
AgentOutputSource chunks(std::vector<std::string> pieces, bool failAtEnd = false) {
  // The list and the position sit behind a shared pointer, so copies of the returned source go on
  // from the same place.
  auto state = std::make_shared<std::pair<std::vector<std::string>, std::size_t>>(std::move(pieces), 0);
  return [state, failAtEnd](std::span<char> buffer) -> Result<std::size_t> {
    auto& [list, next] = *state;
    if (next == list.size())
      return failAtEnd ? Result<std::size_t>(failure("Input/output error")) : Result<std::size_t>(0);
    std::string& piece = list[next];
    // A piece larger than the reader's buffer is handed over in several reads. A piece must not be
    // empty: its count of 0 would look like the end of output.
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

// The update callback counts its calls and fails unless told otherwise, so the failure path is the
// default in these tests.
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

TEST(AgentOutputReader, MarkersByContainmentLineEndingsAndRejectedLines) {
  // C3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte, so the line is invalid.
  const std::string invalid = "bad \xC3\x28 byte\n";
  // The marker has 13 bytes, so `limit` has 8179 and the two together make exactly 8192. One more
  // 'a' in front gives 8193, the shortest line that must be skipped. In the split case the long
  // line comes to 8179 + 8 + 7 = 8194 bytes, and just the marker on the next line counts.
  const std::string limit(8192 - std::string_view("HX_UPDATE_NOW").size(), 'a');
  const Case cases[] = {
      {"plain lines are ignored", {"starting\n", "connected\n"}, false, 0},
      {"removal marker", {"HX_ENROLL_REQUIRED\n"}, true, 0},
      {"update marker inside other text", {"note: HX_UPDATE_NOW please\n"}, false, 1},
      {"both markers only set the removal flag", {"HX_UPDATE_NOW HX_ENROLL_REQUIRED\n"}, true, 0},
      {"crlf line ending", {"HX_UPDATE_NOW\r\n"}, false, 1},
      {"final line without a line break", {"one\nHX_ENROLL_REQUIRED"}, true, 0},
      {"marker split across reads", {"xx HX_UPD", "ATE_N", "OW yy\n"}, false, 1},
      {"each of several lines in one read", {"HX_UPDATE_NOW\nHX_UPDATE_NOW\nHX_UPDATE_NOW\n"}, false, 3},
      {"a line of exactly 8192 bytes is read", {limit + "HX_UPDATE_NOW\n"}, false, 1},
      {"a longer one is skipped whole, and reading goes on",
       {"a" + limit + "HX_UPDATE_NOW\n", "HX_ENROLL_REQUIRED\n"},
       true,
       0},
      {"a long line's marker split across reads is skipped",
       {limit, "x HX_UPD", "ATE_NOW\n", "HX_UPDATE_NOW\n"},
       false,
       1},
      {"invalid UTF-8 is skipped, and reading goes on",
       {"HX_UPDATE_NOW\n", invalid, "HX_ENROLL_REQUIRED\n"},
       true,
       1},
      {"a marker in an invalid line has no effect", {"\xff HX_ENROLL_REQUIRED HX_UPDATE_NOW\n"}, false, 0},
      {"overlong encoding is skipped", {"\xC0\xAF HX_UPDATE_NOW\n", "HX_ENROLL_REQUIRED\n"}, true, 0},
      {"surrogate is skipped", {"\xED\xA0\x80 HX_UPDATE_NOW\n", "HX_ENROLL_REQUIRED\n"}, true, 0},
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

// Output that never ends its line, handed over `piece` bytes at a time (at most what the reader asks
// for), then the given text.
AgentOutputSource endlessLine(std::size_t total, std::size_t piece, std::string last) {
  // `given` also tells the phase: below `total` the source hands out filler, at `total` it hands
  // out `last`, and above it the output has ended.
  auto given = std::make_shared<std::size_t>(0);
  return [given, total, piece, last = std::move(last)](std::span<char> buffer) -> Result<std::size_t> {
    if (*given == total) {
      const std::size_t count = std::min(last.size(), buffer.size());
      last.copy(buffer.data(), count);
      *given += count;
      return count;
    }
    if (*given > total)
      return std::size_t{0};
    const std::size_t count = std::min({total - *given, piece, buffer.size()});
    std::fill_n(buffer.data(), count, 'x');
    *given += count;
    return count;
  };
}

TEST(AgentOutputReader, AnEndlessLineIsReadInBoundedMemory) {
  constexpr std::size_t kTwentyMiB = std::size_t{20} << 20;
  const std::size_t before = heap::live.load();
  // Lowers the peak to the current total, so that allocations of earlier tests don't count towards
  // this run.
  heap::peak = before;
  const ReaderRun run = read(endlessLine(kTwentyMiB, 8192, "\nHX_ENROLL_REQUIRED\n"));
  const std::size_t grown = heap::peak.load() - before;
  EXPECT_TRUE(run.removed) << "the line after the endless one is read";
  // The bound is 256 KiB against a line of 20 MiB, so a reader that buffers the line it is going
  // to skip fails by a wide margin.
  EXPECT_LT(grown, std::size_t{256} << 10) << "the reader kept " << grown << " bytes of a line it skips";
}

// One byte a time, as a pipe may hand over an agent's small writes: each byte is looked at a bounded number
// of times, so 4 MiB take well under a second. A reader that searches its pending text again from the start
// after each read would look at some 8 * 10^12 bytes, and not end within the bound.
TEST(AgentOutputReader, AnEndlessLineInTinyReadsTakesTimeInProportion) {
  constexpr std::size_t kFourMiB = std::size_t{4} << 20;
  const auto started = std::chrono::steady_clock::now();
  const ReaderRun run = read(endlessLine(kFourMiB, 1, "\nHX_ENROLL_REQUIRED\n"));
  EXPECT_TRUE(run.removed);
  // The limit is far above the expected time, so a slow machine passes while quadratic work does
  // not.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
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

// The removal marker comes without a line break before the read fails, so it may be cut short and
// must not count. At a clean end of output the same unfinished line does count, as the table above
// shows.
TEST(AgentOutputReader, AReadFailureEndsWithoutTheUnfinishedLine) {
  const ReaderRun run = read(chunks({"HX_UPDATE_NOW\n", "HX_ENROLL_REQUIRED"}, /*failAtEnd=*/true));
  EXPECT_EQ(run.updates, 1);
  EXPECT_FALSE(run.removed);
}

}  // namespace
}  // namespace hx
