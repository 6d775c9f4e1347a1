// Ed25519 signature verification (RFC 8032), on libgcrypt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace hx {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// The key from 64 hex digits that encode a point of the curve; nothing for any other text.
std::optional<Ed25519PublicKey> publicKeyFromHex(std::string_view hex);

// The longest message verified. libgcrypt's s-expressions give a value's length 16 bits: with 1.10.1 a
// message of 65,531 bytes or more made the process abort inside gcry_pk_verify (found by trying each
// length). 64,000 leaves a margin.
inline constexpr std::size_t kEd25519MessageLimit = 64'000;

// True only for a 64-byte signature that verifies over the message with the key. S at or above the group
// order is refused, and so is a key or R that is not a point, and a message over kEd25519MessageLimit.
bool ed25519Verify(const Ed25519PublicKey& key, std::span<const std::uint8_t> signature,
                   std::span<const std::uint8_t> message);

}  // namespace hx
