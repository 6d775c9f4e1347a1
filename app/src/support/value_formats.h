// The forms that values from the support process must have before they have any effect.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hx {

// 36 bytes: lower-case hex digits with '-' at 8, 13, 18 and 23 and nowhere else.
bool isIdentifier(std::string_view text);
// 43 bytes of URL-safe Base64 without padding, the canonical encoding of 32 bytes.
bool isNonce(std::string_view text);
// Six ASCII digits.
bool isInviteCode(std::string_view text);
// The texts are UTF-8 (the framer and the JSON reader have checked that); white space is Unicode's.

// 1 to 254 bytes, no surrounding white space, an '@', no control byte.
bool isHelperEmail(std::string_view text);
// At most 240 bytes, no control byte.
bool isReason(std::string_view text);
// 1 to 64 bytes of 'a'-'z' and '-'.
bool isCancelCode(std::string_view text);
// 1 to 512 bytes.
bool isErrorMessage(std::string_view text);

// The scopes a session started with this access must carry: ["view"] or ["view", "control"]; empty for any
// other access.
std::vector<std::string> scopesForAccess(std::string_view access);

}  // namespace hx
