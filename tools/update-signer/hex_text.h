// Bytes as lower-case hexadecimal text, the form of the public key file and of SHA-256 digests.
#pragma once

#include <string>
#include <string_view>

namespace hx::updatesigner {

std::string lowerHex(std::string_view bytes);

}  // namespace hx::updatesigner
