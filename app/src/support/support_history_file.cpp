/*
 * Stores the support history as one JSON document. Reading, recording, closing orphans and
 * clearing all pass through update, which takes the lock, loads the list, hands it to a callback
 * and rewrites the file only when the callback returns true. Loading is all or nothing: text that
 * does not parse into valid entries is renamed aside and the caller goes on with an empty list.
 */
#include "support/support_history_file.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "platform/file_lock.h"
#include "platform/new_file.h"

namespace hx {

namespace {

using nlohmann::json;

std::optional<std::vector<HistoryEntry>> parseHistory(const std::string& text) {
  // With exceptions off, malformed text yields a discarded value, which is not an object, so the
  // check below rejects it too.
  const json file = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!file.is_object() || !file.contains("sessions") || !file["sessions"].is_array())
    return std::nullopt;
  std::vector<HistoryEntry> entries;
  for (const json& session : file["sessions"]) {
    auto entry = entryFromFileJson(session);
    // One bad entry rejects the whole file. Skipping it instead would lose it for good at the next
    // write back.
    if (!entry)
      return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::string historyText(const std::vector<HistoryEntry>& entries) {
  json sessions = json::array();
  for (const HistoryEntry& entry : entries)
    sessions.push_back(entryFileJson(entry));
  return json{{"sessions", std::move(sessions)}}.dump(2) + "\n";
}

Outcome outcomeOf(const Result<std::vector<HistoryEntry>>& done) {
  if (!done)
    return failure(done.error());
  return {};
}

}  // namespace

Result<std::vector<HistoryEntry>> SupportHistoryFile::load() {
  std::error_code missing;
  if (!std::filesystem::exists(path(), missing))
    return std::vector<HistoryEntry>{};
  std::ostringstream text;
  {
    // Closed before the file may be set aside: Windows renames no file that is open.
    std::ifstream in(path(), std::ios::binary);
    if (!in)
      return failure("couldn't read " + std::string(kHistoryFileName));
    text << in.rdbuf();
  }
  if (auto entries = parseHistory(text.str()))
    return std::move(*entries);
  // The time keeps damaged files apart: at 1700 the name ends in ".damaged-1700".
  const std::string asideName = std::string(kHistoryFileName) + ".damaged-" + std::to_string(nowMs_());
  std::error_code error;
  std::filesystem::rename(path(), folder_ / asideName, error);
  if (error)
    return failure("couldn't set the damaged " + std::string(kHistoryFileName) +
                   " aside: " + error.message());
  setAside_ = asideName;
  return std::vector<HistoryEntry>{};
}

Result<std::vector<HistoryEntry>> SupportHistoryFile::update(
    const std::function<bool(std::vector<HistoryEntry>&)>& change) {
  // Held until return, so the load, a possible rename, the change and the write form one unit.
  auto lock = platform::FileLock::acquire(folder_ / (std::string(kHistoryFileName) + ".lock"));
  if (!lock)
    return failure("couldn't lock " + std::string(kHistoryFileName) + ": " + lock.error());
  auto entries = load();
  // After a failed load the callback is not run. When it returns false, the list goes back to the
  // caller and the file is not written.
  if (!entries || !change(*entries))
    return entries;
  // The trim below drops from the front, so the oldest must come first. With 203 entries the first
  // 3 go. Entries with equal start times keep their order.
  std::ranges::stable_sort(*entries, {}, &HistoryEntry::startedAt);
  if (entries->size() > kHistoryLimit)
    entries->erase(entries->begin(), entries->end() - kHistoryLimit);
  if (auto written = platform::NewFile::replaceWhole(path(), historyText(*entries)); !written)
    return failure("couldn't write " + std::string(kHistoryFileName) + ": " + written.error());
  return entries;
}

Result<std::vector<HistoryEntry>> SupportHistoryFile::read() {
  // Even a plain read takes the lock, because load may rename a damaged file.
  return update([](std::vector<HistoryEntry>&) { return false; });
}

Outcome SupportHistoryFile::record(const std::vector<HistoryEntry>& changed) {
  return outcomeOf(update([&changed](std::vector<HistoryEntry>& entries) {
    for (const HistoryEntry& entry : changed) {
      // Entries appended earlier in this loop are searched too, so if an id occurs twice in the
      // input, the later one wins.
      const auto same = std::ranges::find(entries, entry.id, &HistoryEntry::id);
      if (same != entries.end())
        *same = entry;
      else
        entries.push_back(entry);
    }
    return true;
  }));
}

Outcome SupportHistoryFile::closeOrphans() {
  return outcomeOf(update([this](std::vector<HistoryEntry>& entries) {
    bool closed = false;
    for (HistoryEntry& entry : entries) {
      // An endedAt of 0 marks an open entry; the owner is looked up only for those.
      if (entry.endedAt == 0 && !isRunning_(entry.owner)) {
        closeInterrupted(entry);
        closed = true;
      }
    }
    // Without a closed entry there is nothing to write.
    return closed;
  }));
}

Outcome SupportHistoryFile::clear() {
  return outcomeOf(update([this](std::vector<HistoryEntry>& entries) {
    std::erase_if(entries, [this](const HistoryEntry& entry) {
      return entry.endedAt != 0 || !isRunning_(entry.owner);
    });
    return true;
  }));
}

}  // namespace hx
