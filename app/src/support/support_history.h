// The local history of Quick Support on this PC, as this process keeps it: the support reader's steps go
// into the entry of the current attempt and straight into support-history.json; the page reads and clears
// it through the bridge. One lock of its own guards it, taken after the Quick Support locks are let go (the
// reader) or under the process lock alone (close and quit); it takes no other lock but the file's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"
#include "support/mayday_process.h"
#include "support/support_history_file.h"
#include "support/support_history_recorder.h"
#include "support/support_step.h"

namespace hx {

class SupportHistory {
 public:
  SupportHistory(SupportHistoryFile file, HistoryOwner owner, std::function<std::string()> newId)
      : file_(std::move(file)), recorder_(std::move(owner), std::move(newId)) {}

  // The history in the program's data folder, kept by this process.
  static std::shared_ptr<SupportHistory> inDataFolder();

  // At start: the entries of instances that ended while support ran are closed.
  void closeOrphans();
  // A step of the support reader; the file is written at once, and a failure to write it is not reported
  // (the next step writes the entry again).
  void observe(const SupportStep& step);
  // The user's answer that respondMayday has passed on to the support process.
  void noteAnswer(std::uint64_t generation, const std::string& requestId, const std::string& approvalNonce,
                  const std::string& stage, bool allow);
  // Halvex is closing or quitting, and stops the attempt of this generation for that.
  void noteLeaving(std::uint64_t generation);
  // Whether the end of the attempt of this generation is written down (or its writing was tried).
  bool ended(std::uint64_t generation);
  // {"sessions": newest first, in the page's form, "damagedSetAside": the name a damaged file was set aside
  // under since the last reply, else ""}; the failure message when the file cannot be read.
  Result<nlohmann::json> sessions();
  Outcome clear();
  // Told the summary of each attempt that has ended after a helper asked; set before support first starts.
  void onEnded(std::function<void(const std::string& summary)> announce);

  // The support reader's observer for this history.
  static SupportObserver observerFor(std::shared_ptr<SupportHistory> history);

 private:
  std::mutex lock_;
  SupportHistoryFile file_;
  SupportHistoryRecorder recorder_;
  std::function<void(const std::string&)> announce_;
};

// The start-up of the history in the program's data folder: the entries that ended instances left open
// are closed, and every support reader of the process tells it its steps from now on.
std::shared_ptr<SupportHistory> keepSupportHistory(MaydayProcess& process);

// This process as the owner of the entries it opens.
HistoryOwner thisProcessAsOwner();
// Whether the owner of an open entry still runs: a process with its id that started when it did.
bool ownerRunning(const HistoryOwner& owner);

}  // namespace hx
