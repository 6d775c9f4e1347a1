// Opening an address with the user's default handler for it (the default browser for a web address).
#pragma once

#include <string_view>

#include "common/result.h"

namespace hx::platform {

// Failure: the system's own description of why no handler could be started.
Outcome openUriWithDefaultHandler(std::string_view uri);

}  // namespace hx::platform
