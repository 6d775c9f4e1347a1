#pragma once

#include <filesystem>

namespace hx {

// The program's folder under the roaming application-data folder ("./Halvex" when the system names
// none), created with its parents each time it is asked for; a failure to create it is ignored.
std::filesystem::path dataFolder();

// The program's folder under the local application-data folder, or under the temporary folder when the
// system names none; not created here.
std::filesystem::path localDataFolder();

}  // namespace hx
