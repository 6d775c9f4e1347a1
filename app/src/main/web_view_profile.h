// Where a web view keeps its profile: a folder of its own name in the program's local data folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "service/data_folder.h"

namespace hx {

inline std::filesystem::path webViewProfileFolder(std::string_view name) {
  return localDataFolder() / name;
}

}  // namespace hx
