// Where a web view keeps its profile: the local data folder's "Halvex", else the temporary folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/folders.h"

namespace hx {

inline std::filesystem::path webViewProfileFolder(std::string_view name) {
  const auto local = platform::localAppDataFolder();
  return (local ? *local / "Halvex" : platform::tempFolder()) / name;
}

}  // namespace hx
