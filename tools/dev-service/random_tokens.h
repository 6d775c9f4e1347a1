// Random values in the forms Quick Support uses: join tokens and approval nonces, identifiers, invite codes.
#pragma once

#include <string>

namespace hx::devservice {

// 32 random bytes in unpadded URL-safe Base64: 43 characters.
std::string randomToken();

// A version 4 UUID in lower case.
std::string randomUuid();

// Six random decimal digits.
std::string randomInviteCode();

}  // namespace hx::devservice
