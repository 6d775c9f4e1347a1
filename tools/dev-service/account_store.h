// The stand-in service's accounts, machines, watches and sign-in tokens, all in memory behind one lock.
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace hx::devservice {

struct Machine {
  std::string deviceId;
  std::string name;
  std::string version;
  std::string lastVersion;
  std::string inUse;
  bool updateAvailable = false;
  std::string latestVersion;
  std::string latestNotes;
  bool seededOnline = false;
  // A machine that its agent reports for counts as online while reports keep coming.
  std::optional<std::chrono::steady_clock::time_point> lastReport;
  nlohmann::json stats = nlohmann::json::object();  // idleSecs, frontApp, disk, uptimeSecs, battery
  std::vector<std::string> files;                   // what a search can find on it
  int viewers = 0;                                  // sessions that a disconnect ends
};

struct Watch {
  std::string id;
  std::string deviceId;
  std::string kind;
  nlohmann::json threshold;
};

struct Account {
  std::string email;
  std::string passwordHash;
  std::vector<Machine> machines;
  std::vector<Watch> watches;
};

inline constexpr std::chrono::seconds kReportWindow{10};

struct AccountStore {
  std::mutex lock;
  std::vector<Account> accounts;
  std::map<std::string, std::string> tokens;  // token -> email
};

// Reads the seed file's "accounts"; the failure names what is wrong with it.
std::expected<void, std::string> loadSeed(AccountStore& store, const nlohmann::json& seed);

// The caller holds the store's lock in the functions below.
Account* findAccount(AccountStore& store, std::string_view email);
Account* accountForToken(AccountStore& store, std::string_view token);
// The machine with that id on any account, and the account that holds it.
std::pair<Account*, Machine*> findMachine(AccountStore& store, std::string_view deviceId);

bool isOnline(const Machine& machine);

// The record that "/api/machines" lists.
nlohmann::json machineRecord(const Machine& machine);

}  // namespace hx::devservice
