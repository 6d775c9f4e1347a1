#include "service/data_folder.h"

#include <system_error>

#include "platform/folders.h"

namespace hx {

std::filesystem::path dataFolder() {
  const std::filesystem::path folder = platform::roamingAppDataFolder().value_or(".") / "Halvex";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

std::filesystem::path localDataFolder() {
  return platform::localAppDataFolder().value_or(platform::tempFolder()) / "Halvex";
}

}  // namespace hx
