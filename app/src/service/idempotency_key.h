#pragma once

#include <string>
#include <string_view>

namespace hx {

// "windows:<prefix>:<pid>:<ns since the epoch>:<counter>". The service expects the first field as it
// stands; the counter is process-wide, so two keys made in the same nanosecond still differ.
std::string newIdempotencyKey(std::string_view prefix);

}  // namespace hx
