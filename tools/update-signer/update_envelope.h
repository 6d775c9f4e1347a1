// The signed update envelope the program fetches: {"payload": Base64 of the manifest's exact bytes,
// "schema": 2, "signature": Base64 of the Ed25519 signature over those bytes}.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "signing_key.h"

namespace hx::updatesigner {

// RFC 4648 Base64, standard alphabet, with "=" padding and no line breaks.
std::string base64(std::string_view bytes);

// The envelope's JSON text. The manifest is signed as it stands, never re-serialised, so that the bytes the
// program verifies are the bytes the publisher wrote.
Result<std::string> signedEnvelope(const SigningKey& key, std::string_view manifest);

}  // namespace hx::updatesigner
