#include "support/support_history_entry.h"

#include <algorithm>
#include <array>
#include <utility>

namespace hx {

namespace {

using nlohmann::json;

constexpr std::array<std::pair<HelperDecision, std::string_view>, 8> kDecisionWords{{
    {HelperDecision::NotAsked, "notAsked"},
    {HelperDecision::Pending, "pending"},
    {HelperDecision::Allowed, "allowed"},
    {HelperDecision::KeptViewOnly, "keptViewOnly"},
    {HelperDecision::Denied, "denied"},
    {HelperDecision::Expired, "expired"},
    {HelperDecision::Withdrawn, "withdrawn"},
    {HelperDecision::Unanswered, "unanswered"},
}};

constexpr std::array<std::pair<HistoryEndReason, std::string_view>, 8> kEndReasonWords{{
    {HistoryEndReason::Running, ""},
    {HistoryEndReason::Stopped, "stopped"},
    {HistoryEndReason::EndedRemotely, "endedRemotely"},
    {HistoryEndReason::Expired, "expired"},
    {HistoryEndReason::Failed, "failed"},
    {HistoryEndReason::Unconfirmed, "unconfirmed"},
    {HistoryEndReason::ClosedOrQuit, "closedOrQuit"},
    {HistoryEndReason::Interrupted, "interrupted"},
}};

template <class Enum, std::size_t N>
std::string_view wordOf(const std::array<std::pair<Enum, std::string_view>, N>& words, Enum value) {
  return std::ranges::find(words, value, &std::pair<Enum, std::string_view>::first)->second;
}

template <class Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, std::string_view>, N>& words,
                            std::string_view word) {
  const auto found = std::ranges::find(words, word, &std::pair<Enum, std::string_view>::second);
  if (found == words.end())
    return std::nullopt;
  return found->first;
}

std::string duration(std::uint64_t ms) {
  if (ms < 60'000)
    return "less than a minute";
  return std::to_string((ms + 30'000) / 60'000) + " min";
}

std::string helperSentence(const HistoryHelper& helper) {
  const std::string& who = helper.email;
  if (helper.viewStartedAt != 0) {
    const bool controlled = helper.controlStartedAt != 0;
    if (helper.viewEndedAt == 0)
      return who + (controlled ? " is viewing and controlling this PC." : " is viewing this PC.");
    return who + (controlled ? " viewed and controlled" : " viewed") + " this PC for " +
           duration(helper.viewEndedAt - helper.viewStartedAt) + ".";
  }
  switch (helper.view) {
    case HelperDecision::Allowed:
      return who + " was allowed to view this PC but did not connect.";
    case HelperDecision::Denied:
      return who + " was denied access to this PC.";
    case HelperDecision::Expired:
      return who + "'s request to view this PC expired unanswered.";
    case HelperDecision::Withdrawn:
      return who + "'s request to view this PC was withdrawn.";
    case HelperDecision::Pending:
      return who + " is waiting for permission to view this PC.";
    default:
      return who + "'s request to view this PC was not answered before support ended.";
  }
}

// A required member of the type; throws json::exception otherwise, which the reader takes as damage.
template <class T>
T required(const json& object, const char* key) {
  const json& value = object.at(key);
  if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean())
      throw json::type_error::create(302, std::string(key) + " is not a boolean", &value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string())
      throw json::type_error::create(302, std::string(key) + " is not a string", &value);
  } else if (!value.is_number_unsigned()) {
    throw json::type_error::create(302, std::string(key) + " is not an unsigned integer", &value);
  }
  return value.get<T>();
}

template <class Enum, std::size_t N>
Enum requiredWord(const json& object, const char* key,
                  const std::array<std::pair<Enum, std::string_view>, N>& words) {
  const auto value = valueOf(words, required<std::string>(object, key));
  if (!value)
    throw json::type_error::create(302, std::string(key) + " is not a known word", &object);
  return *value;
}

std::string camelCase(std::string_view snake) {
  std::string camel;
  bool upper = false;
  for (const char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    camel += upper ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return camel;
}

json camelKeys(const json& value) {
  if (value.is_array()) {
    json converted = json::array();
    for (const json& element : value)
      converted.push_back(camelKeys(element));
    return converted;
  }
  if (!value.is_object())
    return value;
  json converted = json::object();
  for (const auto& [key, member] : value.items())
    converted[camelCase(key)] = camelKeys(member);
  return converted;
}

}  // namespace

std::string_view decisionWord(HelperDecision decision) {
  return wordOf(kDecisionWords, decision);
}

std::string_view endReasonWord(HistoryEndReason reason) {
  return wordOf(kEndReasonWords, reason);
}

void settleHelper(HistoryHelper& helper, std::uint64_t at, HelperDecision unanswered) {
  if (helper.view == HelperDecision::Pending)
    helper.view = unanswered;
  if (helper.control == HelperDecision::Pending)
    helper.control = unanswered;
  if (helper.control == HelperDecision::KeptViewOnly && helper.viewStartedAt == 0)
    helper.control = HelperDecision::Denied;
  if (helper.viewStartedAt != 0 && helper.viewEndedAt == 0)
    helper.viewEndedAt = std::max(at, helper.viewStartedAt);
  if (helper.controlStartedAt != 0 && helper.controlEndedAt == 0)
    helper.controlEndedAt = std::max(at, helper.controlStartedAt);
}

void closeInterrupted(HistoryEntry& entry) {
  entry.endedAt = std::max(entry.lastSeenAt, entry.startedAt);
  entry.endReason = HistoryEndReason::Interrupted;
  for (HistoryHelper& helper : entry.helpers)
    settleHelper(helper, entry.endedAt, HelperDecision::Unanswered);
}

std::string historySummary(const HistoryEntry& entry) {
  if (entry.helpers.empty())
    return "No helper asked to connect.";
  std::string summary;
  for (const HistoryHelper& helper : entry.helpers)
    summary += (summary.empty() ? "" : " ") + helperSentence(helper);
  return summary;
}

json entryFileJson(const HistoryEntry& entry) {
  json helpers = json::array();
  for (const HistoryHelper& helper : entry.helpers)
    helpers.push_back({{"email", helper.email},
                       {"verified", helper.verified},
                       {"asked_at", helper.askedAt},
                       {"view", decisionWord(helper.view)},
                       {"control", decisionWord(helper.control)},
                       {"view_started_at", helper.viewStartedAt},
                       {"view_ended_at", helper.viewEndedAt},
                       {"control_started_at", helper.controlStartedAt},
                       {"control_ended_at", helper.controlEndedAt}});
  return {{"id", entry.id},
          {"owner_pid", entry.owner.pid},
          {"owner_start", entry.owner.startMark},
          {"started_at", entry.startedAt},
          {"ended_at", entry.endedAt},
          {"last_seen_at", entry.lastSeenAt},
          {"access", entry.access},
          {"end_reason", endReasonWord(entry.endReason)},
          {"helpers", std::move(helpers)}};
}

std::optional<HistoryEntry> entryFromFileJson(const json& value) {
  try {
    HistoryEntry entry{.id = required<std::string>(value, "id"),
                       .owner = {.pid = required<unsigned long>(value, "owner_pid"),
                                 .startMark = required<std::string>(value, "owner_start")},
                       .startedAt = required<std::uint64_t>(value, "started_at"),
                       .endedAt = required<std::uint64_t>(value, "ended_at"),
                       .lastSeenAt = required<std::uint64_t>(value, "last_seen_at"),
                       .access = required<std::string>(value, "access"),
                       .endReason = requiredWord(value, "end_reason", kEndReasonWords)};
    const json& helpers = value.at("helpers");
    if (!helpers.is_array())
      return std::nullopt;
    for (const json& helper : helpers)
      entry.helpers.push_back(
          HistoryHelper{.email = required<std::string>(helper, "email"),
                        .verified = required<bool>(helper, "verified"),
                        .askedAt = required<std::uint64_t>(helper, "asked_at"),
                        .view = requiredWord(helper, "view", kDecisionWords),
                        .control = requiredWord(helper, "control", kDecisionWords),
                        .viewStartedAt = required<std::uint64_t>(helper, "view_started_at"),
                        .viewEndedAt = required<std::uint64_t>(helper, "view_ended_at"),
                        .controlStartedAt = required<std::uint64_t>(helper, "control_started_at"),
                        .controlEndedAt = required<std::uint64_t>(helper, "control_ended_at")});
    if ((entry.endedAt == 0) != (entry.endReason == HistoryEndReason::Running))
      return std::nullopt;
    return entry;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

json entryReplyJson(const HistoryEntry& entry) {
  // The page sees the file's record under the bridge's names, without what only ties it to its process.
  json reply = camelKeys(entryFileJson(entry));
  for (const char* internal : {"id", "ownerPid", "ownerStart", "lastSeenAt"})
    reply.erase(internal);
  reply["summary"] = historySummary(entry);
  return reply;
}

}  // namespace hx
