/*
 * Gives a test a folder of its own and removes it afterwards. On POSIX the home, config and data
 * folders are redirected through the environment, while on Windows the profile's real
 * application-data folders are used and their Halvex parts emptied before and after. The helpers
 * below poll for a condition, read a file and search all these places for a text.
 */
#include "scratch_home.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include "platform/folders.h"
#endif

namespace hx::testing_support {

namespace {

// Only its owner may enter it (mkdtemp's mode 0700): tests keep tokens and passwords of their own there.
std::filesystem::path uniqueFolder(std::string_view tag) {
#ifndef _WIN32
  // mkdtemp replaces the six X in place and creates the folder in the same step, so pattern holds
  // the real name afterwards.
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("hx-" + std::string(tag) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch folder");
  return pattern;
#else
  // The folder takes the access list of the user's own temporary folder.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("hx-" + std::string(tag) + "-" + std::to_string(random()));
    // False means that the name is already taken, so another number is tried; other errors throw.
    if (std::filesystem::create_directory(folder))
      return folder;
  }
  throw std::runtime_error("cannot make a scratch folder");
#endif
}

#ifdef _WIN32
std::filesystem::path profileFolder(std::optional<std::filesystem::path> folder) {
  if (!folder)
    throw std::runtime_error("the system names no application-data folder");
  return *folder;
}

// A folder that doesn't exist is no error for remove_all, so this also works on a fresh profile.
void emptyHalvexFolders(const ScratchHome& home) {
  std::error_code ignored;
  std::filesystem::remove_all(home.configHome() / "Halvex", ignored);
  std::filesystem::remove_all(home.dataHome() / "Halvex", ignored);
}
#endif

}  // namespace

#ifdef _WIN32
ScratchHome::ScratchHome(std::string_view tag) {
  // This check has to stay ahead of emptyHalvexFolders, which would otherwise delete a real user's
  // data.
  if (std::getenv("HX_TEST_DISPOSABLE_PROFILE") == nullptr)
    throw std::runtime_error(
        "these tests empty the Halvex folders of the profile: run them through scripts/wine-run");
  root_ = uniqueFolder(tag);
  std::filesystem::create_directories(home());
  // Clears what an earlier test that was cut short may have left in the shared profile.
  emptyHalvexFolders(*this);
}

ScratchHome::~ScratchHome() {
  emptyHalvexFolders(*this);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path ScratchHome::configHome() const {
  return profileFolder(platform::roamingAppDataFolder());
}

std::filesystem::path ScratchHome::dataHome() const {
  return profileFolder(platform::localAppDataFolder());
}
#else
ScratchHome::ScratchHome(std::string_view tag) {
  root_ = uniqueFolder(tag);
  std::filesystem::create_directories(configHome());
  // The 1 overwrites values already set. Programs that runProgram starts later inherit these, as
  // it passes on the current environment.
  setenv("HOME", home().c_str(), 1);
  setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
  setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
}

ScratchHome::~ScratchHome() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path ScratchHome::configHome() const {
  return home() / ".config";
}

std::filesystem::path ScratchHome::dataHome() const {
  return home() / ".local/share";
}
#endif

// The condition is checked about every 20 ms and once more after the limit, so a limit of zero
// still checks once. With 50 ms and a quick condition, the checks fall near 0, 20, 40 and 60 ms.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// A file that can't be opened gives an empty string, not an error; processesWithEnvironmentEntry
// relies on this.
std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Returns the paths of regular files that contain the text, byte for byte. An empty text matches
// every file.
std::vector<std::string> ScratchHome::filesHolding(std::string_view text) const {
  std::vector<std::string> found;
  std::vector<std::filesystem::path> folders{root_};
  // Halvex folders under root_ are already covered by the walk from there, so only those outside
  // it are added; otherwise their files would be listed twice.
  for (const auto& halvex : {configHome() / "Halvex", dataHome() / "Halvex"})
    if (!halvex.string().starts_with(root_.string()) && std::filesystem::is_directory(halvex))
      folders.push_back(halvex);
  for (const auto& folder : folders) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file() && readWholeFile(entry.path()).find(text) != std::string::npos)
        found.push_back(entry.path().string());
    }
  }
  return found;
}

}  // namespace hx::testing_support
