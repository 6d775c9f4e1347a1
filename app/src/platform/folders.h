// Where the program keeps its files, as the operating system names those places.
#pragma once

#include <filesystem>
#include <optional>

namespace hx::platform {

// The user's roaming application-data folder (not yet joined with the program's name), or none when the
// system cannot name one.
std::optional<std::filesystem::path> roamingAppDataFolder();

// The user's local (per-machine) application-data folder, or none.
std::optional<std::filesystem::path> localAppDataFolder();

// The folder for short-lived files.
std::filesystem::path tempFolder();

}  // namespace hx::platform
