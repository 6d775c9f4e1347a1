// Salted, slow password hashes for the stand-in service's accounts: "pbkdf2-sha256$<rounds>$<salt>$<hash>".
#pragma once

#include <string>
#include <string_view>

namespace hx::devservice {

std::string hashPassword(std::string_view password);

bool passwordMatches(std::string_view password, std::string_view encoded);

// Random bytes as lowercase hex, for tokens, salts and device ids.
std::string randomHex(std::size_t bytes);

}  // namespace hx::devservice
