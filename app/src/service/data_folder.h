#pragma once

#include <filesystem>

namespace hx {

// The program's folder under the roaming application-data folder, created with its parents each time it
// is asked for; a failure to create it is ignored. When the system names no such folder, both folders lie
// in a folder made for this run alone in the temporary folder (see platform::makePrivateFolder).
std::filesystem::path dataFolder();

// The program's folder under the local application-data folder; not created here.
std::filesystem::path localDataFolder();

}  // namespace hx
