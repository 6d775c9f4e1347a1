#include "support/support_history.h"

#include <cstdio>
#include <random>

#include "platform/process_identity.h"
#include "platform/process_info.h"
#include "service/data_folder.h"
#include "support/clock.h"

namespace hx {

namespace {

// Ties an entry to its place in the file; it says nothing about the attempt.
std::string randomEntryId() {
  std::random_device random;
  std::string id;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    id += part;
  }
  return id;
}

}  // namespace

HistoryOwner thisProcessAsOwner() {
  const unsigned long pid = platform::currentProcessId();
  return {.pid = pid, .startMark = platform::processStartMark(pid).value_or("")};
}

bool ownerRunning(const HistoryOwner& owner) {
  const auto mark = platform::processStartMark(owner.pid);
  return mark && !mark->empty() && *mark == owner.startMark;
}

std::shared_ptr<SupportHistory> SupportHistory::inDataFolder() {
  return std::make_shared<SupportHistory>(SupportHistoryFile(dataFolder(), ownerRunning, nowMillis),
                                          thisProcessAsOwner(), randomEntryId);
}

void SupportHistory::closeOrphans() {
  std::scoped_lock guard(lock_);
  (void)file_.closeOrphans();
}

void SupportHistory::observe(const SupportStep& step) {
  std::vector<std::string> summaries;
  std::function<void(const std::string&)> announce;
  {
    std::scoped_lock guard(lock_);
    const auto changed = recorder_.apply(step);
    if (changed.empty())
      return;
    (void)file_.record(changed);
    for (const HistoryEntry& entry : changed)
      if (entry.endedAt != 0 && !entry.helpers.empty())
        summaries.push_back(historySummary(entry));
    announce = announce_;
  }
  if (announce)
    for (const std::string& summary : summaries)
      announce(summary);
}

void SupportHistory::noteAnswer(std::uint64_t generation, const std::string& requestId,
                                const std::string& approvalNonce, const std::string& stage, bool allow) {
  std::scoped_lock guard(lock_);
  recorder_.noteAnswer(generation, requestId, approvalNonce, stage, allow);
}

void SupportHistory::noteLeaving(std::uint64_t generation) {
  std::scoped_lock guard(lock_);
  recorder_.noteLeaving(generation);
}

bool SupportHistory::ended(std::uint64_t generation) {
  std::scoped_lock guard(lock_);
  return recorder_.ended(generation);
}

Result<nlohmann::json> SupportHistory::sessions() {
  std::scoped_lock guard(lock_);
  auto entries = file_.read();
  if (!entries)
    return failure("couldn't read the Quick Support history: " + entries.error());
  nlohmann::json sessions = nlohmann::json::array();
  for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry)
    sessions.push_back(entryReplyJson(*entry));
  return nlohmann::json{{"sessions", std::move(sessions)},
                        {"damagedSetAside", file_.takeSetAside().value_or("")}};
}

Outcome SupportHistory::clear() {
  std::scoped_lock guard(lock_);
  if (auto cleared = file_.clear(); !cleared)
    return failure("couldn't clear the Quick Support history: " + cleared.error());
  return {};
}

void SupportHistory::onEnded(std::function<void(const std::string& summary)> announce) {
  std::scoped_lock guard(lock_);
  announce_ = std::move(announce);
}

std::shared_ptr<SupportHistory> keepSupportHistory(MaydayProcess& process) {
  auto history = SupportHistory::inDataFolder();
  history->closeOrphans();
  process.observer = SupportHistory::observerFor(history);
  return history;
}

SupportObserver SupportHistory::observerFor(std::shared_ptr<SupportHistory> history) {
  return [history = std::move(history)](const SupportStep& step) { history->observe(step); };
}

}  // namespace hx
