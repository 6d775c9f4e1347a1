// The support process's output: its event channel framed into lines, against a bare memchr split of the
// same bytes, and each event kind's payload read from its line.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "common/line_framer.h"
#include "support/bridge_payloads.h"
#include "support/event_line_match.h"

namespace hx {
namespace {

// A day far in the future for expiries, and a clock well before it.
constexpr std::uint64_t kNowMs = 1'790'000'000'000;

// A function because the join link starts with the build's own service origin; the other lines are
// fixed text. Its scopes have to be the ones that "control" access grants, as readsPayload passes
// that access to the parser.
std::string inviteLine() {
  return R"(HX_MAYDAY_INVITE {"code":"004213","joinUrl":")" + std::string(settings::kServiceOrigin) +
         R"(/connect/qr#v=1&t=M-2qmVpQynQrtFb44OFZY9Bn1_jVsOeEpVdLxAWKD00","expiresAt":4102444800000,)"
         R"("scopes":["view","control"]})";
}

const std::string kApprovalLine =
    R"(HX_MAYDAY_APPROVAL {"requestId":"3f2c9a1e-7b4d-4c1a-9e2f-0a1b2c3d4e5f",)"
    R"("approvalNonce":"BM6SvQoDhCTUHtlf6lCifeA3ouk8WXQedHdY7g7lIm0","stage":"control",)"
    R"("helper":{"email":"helper@example.com","verified":true},"scopes":["view","control"],)"
    R"("expiresAt":4102444800000})";
const std::string kActiveLine =
    R"(HX_MAYDAY_ACTIVE {"session":"9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a",)"
    R"("requestId":"3f2c9a1e-7b4d-4c1a-9e2f-0a1b2c3d4e5f","scopes":["view","control"]})";
const std::string kCancelledLine =
    R"(HX_MAYDAY_CANCELLED {"requestId":"3f2c9a1e-7b4d-4c1a-9e2f-0a1b2c3d4e5f",)"
    R"("approvalNonce":"BM6SvQoDhCTUHtlf6lCifeA3ouk8WXQedHdY7g7lIm0","code":"helper-cancelled",)"
    R"("reason":"The helper closed the page"})";
// The dash in the reason takes more than one byte in UTF-8, so the framer also meets text that
// isn't plain ASCII.
const std::string kEndedLine = R"(HX_MAYDAY_ENDED {"session":"9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a",)"
                               R"("reason":"Session ended by the helper — thanks for waiting"})";
const std::string kErrorLine =
    R"(HX_MAYDAY_ERROR {"message":"Too many invitations","code":"mayday-limit","retryAfter":86400,)"
    R"("inviteActive":true})";

// About 1 MiB of what a busy support process writes: every kind of line, the bare markers included.
std::string eventStream() {
  const std::array<std::string, 8> lines{inviteLine(),
                                         kApprovalLine,
                                         kActiveLine,
                                         kEndedLine,
                                         kCancelledLine,
                                         kErrorLine,
                                         "HX_MAYDAY_RECONNECTING",
                                         "HX_MAYDAY_REVOKED"};
  std::string stream;
  // The size is tested before a whole line is added, so the stream passes 1 MiB by less than one
  // line and ends with a line feed. The index wraps: i = 8 starts again at the invitation.
  for (std::size_t i = 0; stream.size() < 1024 * 1024; ++i)
    stream += lines[i % lines.size()] + '\n';
  return stream;
}

// Line ends don't fall on multiples of this size, so lines get split between reads and the framer
// has to carry their beginnings over.
constexpr std::size_t kChunk = 4096;

void framing(benchmark::State& state) {
  const std::string stream = eventStream();
  std::size_t lineCount = 0;
  std::size_t malformed = 0;
  // Malformed lines are only counted here, and the verdict waits until timing is over. Both counts
  // run on across iterations.
  const LineSink sink = [&](FramedLine line) {
    if (line)
      ++lineCount;
    else
      ++malformed;
  };
  for (auto _ : state) {
    // A new framer for each pass, so nothing carried over from one pass reaches the next; its
    // construction is part of the measured time.
    LineFramer framer;
    for (std::size_t at = 0; at < stream.size(); at += kChunk)
      framer.feed(std::string_view(stream).substr(at, kChunk), sink);
    framer.finish(sink);
    benchmark::DoNotOptimize(lineCount);
  }
  if (malformed != 0)
    state.SkipWithError("the framer found a malformed line in a well-formed stream");
  // One iteration covers the whole stream, and memchrSplit reports its bytes the same way, so the
  // two throughputs compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(framing)->Name("BM_Framing/halvex")->Unit(benchmark::kMicrosecond);

// The least any framing can do: find each line feed of each read, with no carrying across reads and no
// checks.
void memchrSplit(benchmark::State& state) {
  const std::string stream = eventStream();
  std::size_t lineCount = 0;
  std::size_t lineBytes = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += kChunk) {
      const char* next = stream.data() + at;
      // The last read is usually shorter than kChunk, so the end is clamped to what is left of the
      // stream.
      const char* const end = next + std::min(kChunk, stream.size() - at);
      // After a line feed in the read's last byte, next equals end, the length is 0 and the search
      // stops.
      while (const void* found = std::memchr(next, '\n', static_cast<std::size_t>(end - next))) {
        const auto* feed = static_cast<const char*>(found);
        ++lineCount;
        // Counts only the part of a line that lies in this read: with 60 bytes before the boundary
        // and 40 after it, 40 are added.
        lineBytes += static_cast<std::size_t>(feed - next);
        next = feed + 1;
      }
    }
    benchmark::DoNotOptimize(lineCount);
    benchmark::DoNotOptimize(lineBytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(memchrSplit)->Name("BM_Framing/memchr_floor")->Unit(benchmark::kMicrosecond);

// The marker match and the payload's strict reading, as a line of that kind gets them.
bool readsPayload(std::string_view line) {
  const auto matched = matchEventLine(line);
  if (!matched)
    return false;
  switch (matched->kind) {
    // The fixed clock keeps the expiry check's result the same whatever day the benchmark runs.
    case SupportEventKind::Invite:
      return parseInvitePayload(matched->payload, "control", kNowMs).has_value();
    case SupportEventKind::Approval:
      return parseApprovalPayload(matched->payload, "control", kNowMs).has_value();
    case SupportEventKind::Active:
      return parseActivePayload(matched->payload).has_value();
    case SupportEventKind::Cancelled:
      return parseCancelledPayload(matched->payload).has_value();
    case SupportEventKind::Ended:
      return parseEndedPayload(matched->payload).has_value();
    case SupportEventKind::Error:
      return parseErrorPayload(matched->payload).has_value();
    // These markers carry no payload, so matching them is all the work there is.
    case SupportEventKind::Revoked:
    case SupportEventKind::Reconnecting:
      return true;
  }
  return false;
}

void eventPayload(benchmark::State& state, std::string line) {
  // Checked once before timing, since a refused line would measure an early rejection instead of a
  // full read.
  if (!readsPayload(line)) {
    state.SkipWithError("the line is refused");
    // SkipWithError doesn't leave the function by itself.
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(readsPayload(line));
}
BENCHMARK_CAPTURE(eventPayload, invite, inviteLine())->Name("BM_EventPayload/invite");
BENCHMARK_CAPTURE(eventPayload, approval, kApprovalLine)->Name("BM_EventPayload/approval");
BENCHMARK_CAPTURE(eventPayload, active, kActiveLine)->Name("BM_EventPayload/active");
BENCHMARK_CAPTURE(eventPayload, cancelled, kCancelledLine)->Name("BM_EventPayload/cancelled");
BENCHMARK_CAPTURE(eventPayload, ended, kEndedLine)->Name("BM_EventPayload/ended");
BENCHMARK_CAPTURE(eventPayload, error, kErrorLine)->Name("BM_EventPayload/error");
// With no payload to parse, this shows what the marker match alone costs, a base for reading the
// figures above.
BENCHMARK_CAPTURE(eventPayload, revoked, std::string("HX_MAYDAY_REVOKED"))->Name("BM_EventPayload/revoked");

}  // namespace
}  // namespace hx
