// Small pieces that many integration tests share: a private home folder, waiting for a condition,
// reading a file whole.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hx::testing_support {

// A fresh folder for one test, with HOME, XDG_CONFIG_HOME and XDG_DATA_HOME pointed inside it, so that
// nothing the test makes lands in the real home. The folder goes away with the object.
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
};

// Polls the condition until it holds or the limit passes; the last answer is the result.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

std::string readWholeFile(const std::filesystem::path& path);

}  // namespace hx::testing_support
