// Creating a file that must not exist yet, such as a key file, which is never replaced.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace hx::updatesigner {

// Creates the file with exactly this mode and writes the bytes to disk. Fails if anything is at the path;
// a file it could not finish is removed.
Outcome writeNewFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace hx::updatesigner
