// The account session kept across restarts: "app.json" in the data folder for the email and this PC's
// name, the credential store for the token.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/credential_store.h"
#include "service/account_session_holder.h"

namespace hx {

inline constexpr std::string_view kAccountCredentialTarget = "Halvex/account";
inline constexpr std::string_view kAccountCredentialLabel = "Halvex account";
inline constexpr std::size_t kMaxTokenBytes = 2560;

// Called once at start-up. Moves a token found in an old "app.json" into the credential store and
// rewrites the file without it.
AppState loadAccountSession(platform::CredentialStore& store = platform::systemCredentialStore());

// Replaces "app.json" whole with the text; failures are ignored.
void writeAppFile(const std::string& text);

// Writes "app.json" (never the token) at once. Failures are ignored. For the start, before the record is
// shared; afterwards a change goes through updateAccountSession.
void saveAccountSession(const AppState& state);

// One save of "app.json": the text made from the record under the session lock, and its place in the
// order of saves.
struct PendingSave {
  std::string text;
  std::uint64_t order = 0;
};
// The caller holds the session lock.
PendingSave prepareSave(AccountSessionHolder& holder);
// Without the session lock, as the write waits for the disk twice: writes the save unless a later one has
// been written already. Failures are ignored.
void finishSave(AccountSessionHolder& holder, const PendingSave& save,
                const std::function<void(const std::string& text)>& write);

// Changes the record under the session lock, as a new session (its generation advances), and saves it,
// writing the file once the lock is released. `write` is the file's replacement, a seam for tests.
void updateAccountSession(AccountSessionHolder& holder, const std::function<void(AppState&)>& change,
                          const std::function<void(const std::string& text)>& write = writeAppFile);

// The failure is "the account credential has an unsafe size" or the store's refusal.
Outcome storeToken(std::string_view token,
                   platform::CredentialStore& store = platform::systemCredentialStore());

void deleteToken(platform::CredentialStore& store = platform::systemCredentialStore());

// Email, name and token from the text of "app.json"; none when the file counts as absent (not a JSON
// object, or "email" or "machine_name" missing or not a text).
std::optional<AppState> parseAppFile(std::string_view text);

}  // namespace hx
