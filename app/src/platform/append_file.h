// Appending to a file of the program's own, such as a log, in a folder that another local user might
// have prepared with a link in its place.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace hx::platform {

// Appends the bytes to the file at the path, creating it readable and writable by its owner alone. A link
// at the path is refused, never followed. Failure: the system's words.
Outcome appendToFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace hx::platform
