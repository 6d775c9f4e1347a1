/*
 * Makes and removes the throwaway folder a test lives in, and holds the polling and file helpers
 * used around it. Outside Windows the constructor points three environment variables into the
 * folder, and the destructor restores them before deleting it. The environment belongs to the
 * whole process, so objects whose lives overlap must go in the reverse order of their making. On
 * Windows the variables stay as they are, and the profile's Halvex folders are removed at both
 * ends instead. filesHolding searches either layout through filesBelow and readWholeFile.
 */
#include "scratch_home.h"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/new_file.h"
#ifdef _WIN32
#include "platform/folders.h"
#endif

namespace hx::testing_support {

namespace {

// Only its owner may enter it (mkdtemp's mode 0700): tests keep tokens and passwords of their own there.
std::filesystem::path uniqueFolder(std::string_view tag) {
#ifndef _WIN32
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("hx-" + std::string(tag) + "-XXXXXX")).string();
  // mkdtemp writes over the six X's in place, so `pattern` must be writable and holds the folder's
  // real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch folder");
  return pattern;
#else
  // The folder takes the access list of the user's own temporary folder.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("hx-" + std::string(tag) + "-" + std::to_string(random()));
    // False means that a folder of this name is already there, so another number is drawn; other
    // errors throw at once.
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

// Removes the two folders themselves, not just what is in them. One that is missing is no error,
// and one that cannot be removed is left without a word.
void emptyHalvexFolders(const ScratchHome& home) {
  std::error_code ignored;
  std::filesystem::remove_all(home.configHome() / "Halvex", ignored);
  std::filesystem::remove_all(home.dataHome() / "Halvex", ignored);
}
#endif

}  // namespace

#ifdef _WIN32
ScratchHome::ScratchHome(std::string_view tag) {
  // Checked before anything is made or deleted: without the mark the constructor throws with the
  // profile untouched, and the destructor, which also deletes, does not run for an object that was
  // never finished.
  if (std::getenv("HX_TEST_DISPOSABLE_PROFILE") == nullptr)
    throw std::runtime_error(
        "these tests empty the Halvex folders of the profile: run them through scripts/wine-run");
  root_ = uniqueFolder(tag);
  std::filesystem::create_directories(home());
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
  // Makes home() on the way, since the folder lies inside it; dataHome() is not created. root_
  // must be set by now, because these paths are built from it.
  std::filesystem::create_directories(configHome());
  for (const auto& [name, value] : {std::pair{"HOME", home()}, std::pair{"XDG_CONFIG_HOME", configHome()},
                                    std::pair{"XDG_DATA_HOME", dataHome()}}) {
    const char* before = std::getenv(name);
    // The old value is copied before setenv runs, which may invalidate the pointer that getenv
    // gave.
    earlier_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
}

ScratchHome::~ScratchHome() {
  // A variable that was not set before is removed again rather than left empty, as programs may
  // tell the two apart.
  for (const auto& [name, before] : earlier_) {
    if (before)
      setenv(name.c_str(), before->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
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

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Asked once more after the limit, so a condition that came true during the last sleep still
  // counts, and a limit of zero still asks once. The limit does not interrupt a condition that is
  // slow to answer.
  return condition();
}

std::string readWholeFile(const std::filesystem::path& path) {
  // Streaming the buffer into a string stream catches a failed read (libstdc++ throws out of the file
  // buffer when read() fails, as it does for a file of a process that just ended).
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string, just as an empty file does.
  if (file)
    text << file.rdbuf();
  return text.str();
}

void writeWholeFile(const std::filesystem::path& path, std::string_view text) {
  if (const auto written = platform::NewFile::replaceWhole(path, text); !written)
    throw std::runtime_error("couldn't write " + path.string() + ": " + written.error());
}

std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& folder) {
  // One folder at a time, each listing ended by its own error: the recursive iterator gives up the whole
  // walk at the first folder that vanished under it.
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> folders{folder};
  while (!folders.empty()) {
    // Moved out before pop_back destroys the element, and before the pushes below can move the
    // rest.
    const std::filesystem::path next = std::move(folders.back());
    folders.pop_back();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(next, error), end; !error && entry != end;
         entry.increment(error)) {
      std::error_code gone;
      // symlink_status does not follow links: a link to a folder is not entered, so a loop of
      // links cannot trap the walk, and a link to a file is not listed. An entry that has vanished
      // has neither type and is passed over.
      const auto type = entry->symlink_status(gone).type();
      if (type == std::filesystem::file_type::directory)
        folders.push_back(entry->path());
      else if (type == std::filesystem::file_type::regular)
        files.push_back(entry->path());
    }
  }
  return files;
}

// A file is searched as far as it could be read, so an unreadable one counts as not holding the
// text.
std::vector<std::string> ScratchHome::filesHolding(std::string_view text) const {
  std::vector<std::string> found;
  std::vector<std::filesystem::path> folders{root_};
  // Where the Halvex folders lie inside root_, the walk of root_ already covers them, and adding
  // them would list their files twice. In a Windows profile they lie elsewhere and are walked as
  // well, if they exist.
  for (const auto& halvex : {configHome() / "Halvex", dataHome() / "Halvex"})
    if (!halvex.string().starts_with(root_.string()) && std::filesystem::is_directory(halvex))
      folders.push_back(halvex);
  for (const auto& folder : folders)
    for (const auto& file : filesBelow(folder))
      if (readWholeFile(file).find(text) != std::string::npos)
        found.push_back(file.string());
  return found;
}

}  // namespace hx::testing_support
