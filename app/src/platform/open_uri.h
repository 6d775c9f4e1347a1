// Opening an address with the user's default handler for it (the default browser for a web address).
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace hx::platform {

// Failure: the system's own description of why no handler could be started.
Outcome openUriWithDefaultHandler(std::string_view uri);

// The user's message for a home page that openUriWithDefaultHandler could not open, built around its failure
// as this system words it.
std::string homePageOpenFailure(std::string_view failure);

// Starts the system's browser at a web address without waiting for it (on Windows through explorer.exe,
// without a console window). Failure: the system's description of why it could not be started.
Outcome startBrowserAt(std::string_view address);

}  // namespace hx::platform
