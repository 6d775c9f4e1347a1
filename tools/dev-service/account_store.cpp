/*
 * Fills the in-memory store from seed JSON and looks things up in it by email, token or device id.
 * A token leads to an email and from there to the account, so it does not depend on where the
 * account lies in memory. The lookups return pointers into the store's vectors, which hold only
 * while the caller keeps the lock and no element is added or removed. Whether a machine is online
 * is worked out at each call from its last report or its seeded state.
 */
#include "account_store.h"

namespace hx::devservice {

using nlohmann::json;

namespace {

// A missing member and one of the wrong type both give the fallback. So does a value that is no
// object, because find() then returns end().
std::string text(const json& object, const char* name, std::string fallback = "") {
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : fallback;
}

bool flag(const json& object, const char* name) {
  const auto member = object.find(name);
  return member != object.end() && member->is_boolean() && member->get<bool>();
}

}  // namespace

// Accounts are appended one by one, so a failure leaves the earlier ones in the store. A caller
// that must keep its old state on failure loads into a fresh store first, as "/reset" does.
std::expected<void, std::string> loadSeed(AccountStore& store, const json& seed) {
  if (!seed.is_object() || !seed.contains("accounts") || !seed["accounts"].is_array())
    return std::unexpected("the seed needs an \"accounts\" array");
  for (const json& entry : seed["accounts"]) {
    if (!entry.is_object())
      return std::unexpected("an account is not an object");
    Account account;
    account.email = text(entry, "email");
    account.passwordHash = text(entry, "passwordHash");
    if (account.email.empty() || account.passwordHash.empty())
      return std::unexpected("every account needs \"email\" and \"passwordHash\"");
    if (entry.contains("machines") && entry["machines"].is_array()) {
      for (const json& item : entry["machines"]) {
        Machine machine;
        machine.deviceId = text(item, "deviceId");
        machine.name = text(item, "name", machine.deviceId);
        // This also rejects an entry that is no object, since text() then gives an empty id.
        if (machine.deviceId.empty())
          return std::unexpected("every machine needs a \"deviceId\"");
        machine.version = text(item, "version");
        machine.lastVersion = text(item, "lastVersion", machine.version);
        machine.inUse = text(item, "inUse");
        machine.updateAvailable = flag(item, "updateAvailable");
        machine.latestVersion = text(item, "latestVersion");
        machine.latestNotes = text(item, "latestNotes");
        machine.seededOnline = flag(item, "online");
        if (item.contains("stats") && item["stats"].is_object())
          machine.stats = item["stats"];
        if (item.contains("files") && item["files"].is_array())
          for (const json& file : item["files"])
            if (file.is_string())
              machine.files.push_back(file.get<std::string>());
        if (item.contains("viewers") && item["viewers"].is_number_integer())
          machine.viewers = item["viewers"].get<int>();
        account.machines.push_back(std::move(machine));
      }
    }
    store.accounts.push_back(std::move(account));
  }
  return {};
}

Account* findAccount(AccountStore& store, std::string_view email) {
  for (Account& account : store.accounts)
    if (account.email == email)
      return &account;
  return nullptr;
}

Account* accountForToken(AccountStore& store, std::string_view token) {
  const auto found = store.tokens.find(std::string(token));
  // A token whose email no longer has an account gives null, just like an unknown token.
  return found == store.tokens.end() ? nullptr : findAccount(store, found->second);
}

std::pair<Account*, Machine*> findMachine(AccountStore& store, std::string_view deviceId) {
  for (Account& account : store.accounts)
    for (Machine& machine : account.machines)
      if (machine.deviceId == deviceId)
        return {&account, &machine};
  return {nullptr, nullptr};
}

bool isOnline(const Machine& machine) {
  // Once a machine has reported, only its reports count: 9 seconds after the last one it is
  // online, at 10 seconds it is offline, whatever seededOnline says.
  if (machine.lastReport)
    return std::chrono::steady_clock::now() - *machine.lastReport < kReportWindow;
  return machine.seededOnline;
}

json machineRecord(const Machine& machine) {
  // Worked out once, so that the fields agree even if the report window ends meanwhile. An offline
  // machine shows an empty version but keeps its lastVersion.
  const bool online = isOnline(machine);
  return json{
      {"deviceId", machine.deviceId},
      {"name", machine.name},
      {"online", online},
      {"inUse", online ? machine.inUse : ""},
      {"version", online ? machine.version : ""},
      {"lastVersion", machine.lastVersion},
      {"updateAvailable", machine.updateAvailable},
      {"latestVersion", machine.latestVersion},
      {"latestNotes", machine.latestNotes},
  };
}

}  // namespace hx::devservice
