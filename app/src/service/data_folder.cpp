#include "service/data_folder.h"

#include <system_error>

#include "platform/folders.h"

namespace hx {

namespace {

// Where the system names no folder of the user's own: one made for this run alone, the same for the whole
// run, and made only when it is needed. A shared, known name in the temporary folder could have been made
// first by another local user, and the current folder is often a system folder. Should even that fail, the
// temporary folder could not be written to at all, and nothing is stored there either.
const std::filesystem::path& folderOfThisRun() {
  static const std::filesystem::path folder =
      platform::makePrivateFolder("halvex-").value_or(platform::tempFolder());
  return folder;
}

}  // namespace

std::filesystem::path dataFolder() {
  const auto roaming = platform::roamingAppDataFolder();
  const std::filesystem::path folder = (roaming ? *roaming : folderOfThisRun()) / "Halvex";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

std::filesystem::path localDataFolder() {
  const auto local = platform::localAppDataFolder();
  return (local ? *local : folderOfThisRun()) / "Halvex";
}

}  // namespace hx
