// The account session kept across restarts: "app.json" in the data folder for the email and this PC's
// name, the credential store for the token.
#pragma once

#include <optional>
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

// Writes "app.json" (never the token). The caller holds the session lock. Failures are ignored.
void saveAccountSession(const AppState& state);

// The failure is "the account credential has an unsafe size" or the store's refusal.
Outcome storeToken(std::string_view token,
                   platform::CredentialStore& store = platform::systemCredentialStore());

void deleteToken(platform::CredentialStore& store = platform::systemCredentialStore());

// Email, name and token from the text of "app.json"; none when the file counts as absent (not a JSON
// object, or "email" or "machine_name" missing or not a text).
std::optional<AppState> parseAppFile(std::string_view text);

}  // namespace hx
