#pragma once

#include <string>
#include <string_view>

namespace hx::devservice {

// A small real JPEG, Base64-encoded, whose colours follow from the device id, so each machine's still
// looks different.
std::string peekJpegBase64(std::string_view deviceId);

}  // namespace hx::devservice
