// Small pieces that many integration tests share: a private home folder, waiting for a condition,
// reading a file whole, writing one whole for a program the test starts, walking a folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hx::testing_support {

// A fresh folder for one test, with HOME, XDG_CONFIG_HOME and XDG_DATA_HOME pointed inside it, so that
// nothing the test makes lands in the real home. The folder goes away with the object, and the three
// variables get back what they held before, so that no later test runs in a home that is gone.
// Windows names its known folders from the user's profile, whatever the environment says, so there the
// program's folders stay in the profile: the test must run in a profile that exists for tests alone (a
// private Wine prefix, which scripts/wine-run marks with HX_TEST_DISPOSABLE_PROFILE), and the Halvex
// folders in it are emptied when the object is made and when it goes.
class ScratchHome {
 public:
  explicit ScratchHome(std::string_view tag);
  ~ScratchHome();
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  const std::filesystem::path& root() const { return root_; }  // beside HOME, for the test's own files
  std::filesystem::path home() const { return root_ / "home"; }
  // The roaming and the local application-data folders.
  std::filesystem::path configHome() const;
  std::filesystem::path dataHome() const;
  // Where app.json and the agent's agent.json live.
  std::filesystem::path halvexFolder() const { return configHome() / "Halvex"; }
  // The files under the folder, and under the Halvex folders, that hold the text, so a test can show that
  // a secret reached none.
  std::vector<std::string> filesHolding(std::string_view text) const;

 private:
  std::filesystem::path root_;
  // Each variable this object set, with what it held before (none: it was not set).
  std::vector<std::pair<std::string, std::optional<std::string>>> earlier_;
};

// Polls the condition until it holds or the limit passes; the last answer is the result.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// The file's bytes; as much as could be read when a read fails, never an exception.
std::string readWholeFile(const std::filesystem::path& path);

// Writes a file that a program this test starts may be reading at that moment (a stand-in's scenario, a
// script it runs): under a name of its own beside it, then renamed over it, so that a reader finds the
// earlier text or the new one, never an empty or a partial file. Throws std::runtime_error on failure.
void writeWholeFile(const std::filesystem::path& path, std::string_view text);

// The regular files below the folder, found without throwing while other processes add and remove
// entries: an entry that vanishes mid-walk, or cannot be entered, is left out.
std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& folder);

}  // namespace hx::testing_support
