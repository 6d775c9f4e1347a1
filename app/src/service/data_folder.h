#pragma once

#include <filesystem>

namespace hx {

// The program's folder under the roaming application-data folder ("./Halvex" when the system names
// none), created with its parents each time it is asked for; a failure to create it is ignored.
std::filesystem::path dataFolder();

}  // namespace hx
