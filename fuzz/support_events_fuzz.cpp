// The support process's event channel as the program reads it: framing, matching, payload parsing, and for
// an accepted invitation its link check, digest and picture. The first input byte picks the session's
// access and the read size ('0', '1' and '2', as the seeds use them, give view, control and another access
// with reads of 128 bytes); the rest is the channel's byte stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_framer.h"
#include "common/utf8.h"
#include "fuzz_checks.h"
#include "support/bridge_payloads.h"
#include "support/event_line_match.h"
#include "support/invite_picture.h"
#include "support/support_events.h"
#include "support/value_formats.h"

namespace {

// A fixed clock keeps every run reproducible; the seeds' expiries lie after it.
constexpr std::uint64_t kNowMs = 1'750'000'000'000;

using fuzz::require;

std::string_view accessFor(std::uint8_t selector) {
  switch (selector % 3) {
    case 0:
      return "view";
    case 1:
      return "control";
    default:
      return "admin";
  }
}

// The reader hands on reads of up to kEventReadSize bytes; smaller ones put more line ends, carriage
// returns and multi-byte characters across read boundaries.
std::size_t readSizeFor(std::uint8_t selector) {
  return hx::kEventReadSize >> (selector / 3 % 12);
}

void checkInvite(std::string_view payload, std::string_view access) {
  const auto invite = hx::parseInvitePayload(payload, access, kNowMs);
  if (!invite)
    return;
  require(!invite->scopes.empty() && invite->scopes == hx::scopesForAccess(access));
  require(hx::isInviteCode(invite->code) && invite->expiresAt > kNowMs);
  require(hx::validJoinUrl(invite->joinUrl) && hx::digestOf(invite->joinUrl).has_value());
  const auto picture = hx::qrSvgFor(invite->joinUrl);
  require(picture && picture->starts_with("<svg "));
}

void checkApproval(std::string_view payload, std::string_view access) {
  const auto approval = hx::parseApprovalPayload(payload, access, kNowMs);
  if (!approval)
    return;
  require(!approval->scopes.empty() && approval->scopes == hx::scopesForAccess(access));
  require(hx::isIdentifier(approval->requestId) && hx::isNonce(approval->approvalNonce));
  require(approval->stage == "view" || approval->stage == "control");
  require(hx::isHelperEmail(approval->helper.email) && approval->expiresAt > kNowMs);
}

void checkCancelled(std::string_view payload) {
  const auto cancelled = hx::parseCancelledPayload(payload);
  if (!cancelled)
    return;
  require(hx::isIdentifier(cancelled->requestId) && hx::isNonce(cancelled->approvalNonce));
  require(hx::isCancelCode(cancelled->code) && hx::isReason(cancelled->reason));
}

void checkEnded(std::string_view payload) {
  const auto ended = hx::parseEndedPayload(payload);
  if (ended)
    require(hx::isIdentifier(ended->session) && hx::isReason(ended->reason));
}

void checkError(std::string_view payload) {
  const auto error = hx::parseErrorPayload(payload);
  if (!error)
    return;
  require(hx::isErrorMessage(error->message) && (!error->code || error->code->size() <= 64));
  require(!error->retryAfter || *error->retryAfter <= hx::kMaxRetryAfterSeconds);
}

void handleLine(std::string_view line, std::string_view access) {
  require(line.size() <= hx::kLineLimit && line.find('\n') == std::string_view::npos);
  require(hx::isValidUtf8(line));
  const auto matched = hx::matchEventLine(line);
  if (!matched)
    return;
  require(line.ends_with(matched->payload));
  switch (matched->kind) {
    case hx::SupportEventKind::Revoked:
    case hx::SupportEventKind::Reconnecting:
      require(matched->payload.empty());
      break;
    case hx::SupportEventKind::Approval:
      checkApproval(matched->payload, access);
      break;
    case hx::SupportEventKind::Active:
      hx::parseActivePayload(matched->payload);
      break;
    case hx::SupportEventKind::Cancelled:
      checkCancelled(matched->payload);
      break;
    case hx::SupportEventKind::Ended:
      checkEnded(matched->payload);
      break;
    case hx::SupportEventKind::Invite:
      checkInvite(matched->payload, access);
      break;
    case hx::SupportEventKind::Error:
      checkError(matched->payload);
      break;
  }
}

using FramedLines = std::vector<std::optional<std::string>>;

void collect(FramedLines& lines, hx::FramedLine line) {
  lines.push_back(line ? std::optional<std::string>(*line) : std::nullopt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string_view access = accessFor(data[0]);
  const std::size_t readSize = readSizeFor(data[0]);
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  FramedLines lines;
  const hx::LineSink sink = [&](hx::FramedLine line) {
    collect(lines, line);
    if (line)
      handleLine(*line, access);
  };
  hx::LineFramer framer;
  for (std::string_view rest = stream; !rest.empty();) {
    const std::size_t chunk = std::min(readSize, rest.size());
    framer.feed(rest.substr(0, chunk), sink);
    rest.remove_prefix(chunk);
  }
  framer.finish(sink);

  // Where the reads happen to split the stream must not change the lines.
  FramedLines whole;
  hx::LineFramer oneRead;
  const hx::LineSink collectWhole = [&](hx::FramedLine line) { collect(whole, line); };
  oneRead.feed(stream, collectWhole);
  oneRead.finish(collectWhole);
  require(lines == whole);
  return 0;
}
