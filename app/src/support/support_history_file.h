// support-history.json beside app.json: the entries of every instance of Halvex on this PC, oldest first,
// at most kHistoryLimit of them. Each change reads the file, changes the list and writes it back whole,
// under a lock file that other instances take too, so that no instance's change is lost under another's.
// A file that cannot be read as a history is never overwritten: it is set aside under another name and a
// new one is started.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "support/support_history_entry.h"

namespace hx {

inline constexpr std::size_t kHistoryLimit = 200;
inline constexpr const char* kHistoryFileName = "support-history.json";

class SupportHistoryFile {
 public:
  // `folder`: the program's data folder. `isRunning`: whether the owner of an open entry still runs.
  SupportHistoryFile(std::filesystem::path folder, std::function<bool(const HistoryOwner&)> isRunning,
                     std::function<std::uint64_t()> nowMs)
      : folder_(std::move(folder)), isRunning_(std::move(isRunning)), nowMs_(std::move(nowMs)) {}

  // The entries, oldest first.
  Result<std::vector<HistoryEntry>> read();
  // Puts each entry in place of the one with its id, or adds it.
  Outcome record(const std::vector<HistoryEntry>& entries);
  // Closes the open entries whose process has ended.
  Outcome closeOrphans();
  // Removes every entry but those of support that is still running.
  Outcome clear();

  // The name a damaged file was set aside under since the last call, once.
  std::optional<std::string> takeSetAside() { return std::exchange(setAside_, std::nullopt); }

  std::filesystem::path path() const { return folder_ / kHistoryFileName; }

 private:
  // Under the lock: the entries read, changed by `change`, and written back when it returns true.
  Result<std::vector<HistoryEntry>> update(const std::function<bool(std::vector<HistoryEntry>&)>& change);
  Result<std::vector<HistoryEntry>> load();

  std::filesystem::path folder_;
  std::function<bool(const HistoryOwner&)> isRunning_;
  std::function<std::uint64_t()> nowMs_;
  std::optional<std::string> setAside_;
};

}  // namespace hx
