// Where the program keeps its files, as the operating system names those places.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace hx::platform {

// The user's roaming application-data folder (not yet joined with the program's name), or none when the
// system cannot name one.
std::optional<std::filesystem::path> roamingAppDataFolder();

// The user's local (per-machine) application-data folder, or none.
std::optional<std::filesystem::path> localAppDataFolder();

// The folder for short-lived files.
std::filesystem::path tempFolder();

// A new folder in the temporary folder, named by the prefix and characters no one can guess, that only
// this user may enter: the temporary folder may be shared, and a name known in advance could have been
// taken there by someone else first. Failure: the system's words.
Result<std::filesystem::path> makePrivateFolder(std::string_view namePrefix);

// A path as UTF-8 text, for messages and for comparing names: what the system allows in a name but is no
// character (a stray byte, a lone surrogate) becomes U+FFFD. Unlike path::string() it never throws.
std::string pathText(const std::filesystem::path& path);

}  // namespace hx::platform
