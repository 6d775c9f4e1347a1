// The first half of a self-update: the signed envelope proved genuine, and the build it offers found newer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace hx {

// What the verified manifest offers for this platform.
struct UpdateOffer {
  std::uint64_t build = 0;
  std::string url;       // absolute, or relative to the service origin
  std::string checksum;  // 64 lower-case hex digits
};

inline constexpr std::size_t kEnvelopeSizeLimit = 1'048'576;

// Checks the envelope's bytes against the public key (64 hex digits) and this program's build id, from the
// parsing of the envelope to the checksum of the offered installer. The failure is the message the agent
// reader reports.
Result<UpdateOffer> checkUpdateEnvelope(std::string_view envelope, std::string_view publicKeyHex,
                                        std::uint64_t ownBuild);

// The build id compiled into this program; 0 when it does not parse.
std::uint64_t ownBuildId();

}  // namespace hx
