// One entry of the local Quick Support history: one support attempt, from "Get help now" until support
// ended, with each helper who asked and what they were let do. It holds nothing that would let anyone join:
// no code, link, nonce, request id or picture.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

// What became of a helper's request to view, or to control. A view request is never NotAsked or
// KeptViewOnly.
enum class HelperDecision {
  NotAsked,
  Pending,
  Allowed,
  KeptViewOnly,  // control declined, and the helper went on viewing
  Denied,
  Expired,     // the question lapsed unanswered
  Withdrawn,   // the helper or the service withdrew the request before it was answered
  Unanswered,  // support ended, or cut the request short, before it was answered
};

enum class HistoryEndReason {
  Running,
  Stopped,        // stopped here
  EndedRemotely,  // revoked by the helper's side or the service
  Expired,        // the invitation lapsed
  Failed,         // the support process ended without being asked to
  Unconfirmed,    // the support process ended after a stop without confirming the revocation
  ClosedOrQuit,   // Halvex was closed or quit
  Interrupted,    // "Halvex stopped while support was running", found at a later start
};

struct HistoryHelper {
  std::string email{};
  bool verified = false;
  std::uint64_t askedAt = 0;
  HelperDecision view = HelperDecision::Pending;
  HelperDecision control = HelperDecision::NotAsked;
  std::uint64_t viewStartedAt = 0;
  std::uint64_t viewEndedAt = 0;
  std::uint64_t controlStartedAt = 0;
  std::uint64_t controlEndedAt = 0;
  bool operator==(const HistoryHelper&) const = default;
};

// The process that keeps an open entry up to date; a later start closes the entry once that process is gone.
struct HistoryOwner {
  unsigned long pid = 0;
  std::string startMark{};  // platform::processStartMark of the pid
  bool operator==(const HistoryOwner&) const = default;
};

struct HistoryEntry {
  std::string id{};
  HistoryOwner owner{};
  std::uint64_t startedAt = 0;
  std::uint64_t endedAt = 0;  // 0 while support runs
  std::uint64_t lastSeenAt = 0;
  std::string access{};
  HistoryEndReason endReason = HistoryEndReason::Running;
  std::vector<HistoryHelper> helpers{};
  bool operator==(const HistoryEntry&) const = default;
};

// The words of the file and of the bridge reply.
std::string_view decisionWord(HelperDecision decision);
std::string_view endReasonWord(HistoryEndReason reason);

// Resolves what was still open when the helper's part ended at `at`: a request not yet answered becomes
// `unanswered` (Expired, Withdrawn or Unanswered), a declined control that no session followed becomes
// Denied, and a running view or control ends.
void settleHelper(HistoryHelper& helper, std::uint64_t at, HelperDecision unanswered);

// An entry whose process ended without closing it: "Halvex stopped while support was running", at the
// last time known.
void closeInterrupted(HistoryEntry& entry);

// "helper@example.org viewed and controlled this PC for 12 min.", one sentence per helper.
std::string historySummary(const HistoryEntry& entry);

// The file's form (snake_case keys), and back; none for an entry that does not have that form.
nlohmann::json entryFileJson(const HistoryEntry& entry);
std::optional<HistoryEntry> entryFromFileJson(const nlohmann::json& value);

// The page's form (camelCase keys), with the summary.
nlohmann::json entryReplyJson(const HistoryEntry& entry);

}  // namespace hx
