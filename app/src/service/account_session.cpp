#include "service/account_session.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/new_file.h"
#include "service/data_folder.h"

namespace hx {

namespace {

using nlohmann::json;

std::filesystem::path appFile() {
  return dataFolder() / "app.json";
}

bool isUtf8(std::string_view bytes) {
  try {
    (void)json(std::string(bytes)).dump();
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

// The stored token, when the credential exists and holds 1 to 2560 bytes of valid UTF-8.
std::optional<std::string> storedToken(platform::CredentialStore& store) {
  auto secret = store.read(kAccountCredentialTarget);
  if (!secret || secret->empty() || secret->size() > kMaxTokenBytes || !isUtf8(*secret))
    return std::nullopt;
  return secret;
}

std::optional<AppState> readAppFile() {
  std::ifstream in(appFile(), std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return parseAppFile(text.str());
}

}  // namespace

std::optional<AppState> parseAppFile(std::string_view text) {
  const json file = json::parse(text, nullptr, false);
  if (!file.is_object())
    return std::nullopt;
  const auto email = file.find("email");
  const auto name = file.find("machine_name");
  if (email == file.end() || !email->is_string() || name == file.end() || !name->is_string())
    return std::nullopt;
  AppState state;
  state.email = email->get<std::string>();
  state.machine_name = name->get<std::string>();
  if (const auto token = file.find("token"); token != file.end() && token->is_string())
    state.token = token->get<std::string>();
  return state;
}

AppState loadAccountSession(platform::CredentialStore& store) {
  AppState state = readAppFile().value_or(AppState{});
  if (auto token = storedToken(store)) {
    state.token = std::move(*token);
  } else if (!state.token.empty() && !storeToken(state.token, store)) {
    state.token.clear();
  }
  saveAccountSession(state);
  return state;
}

namespace {

// nlohmann's default object sorts keys, and "email" < "machine_name" is the order the file wants. Empty
// when the record cannot be written as JSON.
std::string appFileText(const AppState& state) {
  json file = json::object();
  file["email"] = state.email;
  file["machine_name"] = state.machine_name;
  try {
    return file.dump(2);
  } catch (const json::exception&) {
    return {};
  }
}

}  // namespace

void writeAppFile(const std::string& text) {
  if (text.empty())
    return;
  // Replaced whole, so that neither a crash nor another instance saving at the same moment leaves a mixed
  // file. A failure, the rename's included, is ignored like any failed write: the record in memory then
  // stays the only copy, and the temporary file is already gone.
  (void)platform::NewFile::replaceWhole(appFile(), text);
}

void saveAccountSession(const AppState& state) {
  writeAppFile(appFileText(state));
}

PendingSave prepareSave(AccountSessionHolder& holder) {
  return {appFileText(holder.state), ++holder.savesBegun};
}

void finishSave(AccountSessionHolder& holder, const PendingSave& save,
                const std::function<void(const std::string& text)>& write) {
  std::scoped_lock writeLock(holder.writeLock);
  if (save.order <= holder.lastSaveWritten)
    return;
  holder.lastSaveWritten = save.order;
  write(save.text);
}

void updateAccountSession(AccountSessionHolder& holder, const std::function<void(AppState&)>& change,
                          const std::function<void(const std::string& text)>& write) {
  PendingSave save;
  {
    std::scoped_lock sessionLock(holder.lock);
    change(holder.state);
    ++holder.generation;
    save = prepareSave(holder);
  }
  finishSave(holder, save, write);
}

Outcome storeToken(std::string_view token, platform::CredentialStore& store) {
  if (token.empty() || token.size() > kMaxTokenBytes)
    return failure("the account credential has an unsafe size");
  return store.write(kAccountCredentialTarget, kAccountCredentialLabel, token);
}

void deleteToken(platform::CredentialStore& store) {
  store.remove(kAccountCredentialTarget);
}

}  // namespace hx
