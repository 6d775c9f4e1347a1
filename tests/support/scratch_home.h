// Small pieces that many integration tests share: a private home folder, waiting for a condition,
// reading a file whole.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hx::testing_support {

// A fresh folder for one test, with HOME, XDG_CONFIG_HOME and XDG_DATA_HOME pointed inside it, so that
// nothing the test makes lands in the real home. The folder goes away with the object.
class ScratchHome {
 public:
  explicit ScratchHome(std::string_view tag);
  ~ScratchHome();
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  const std::filesystem::path& root() const { return root_; }  // beside HOME, for the test's own files
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path configHome() const { return home() / ".config"; }
  std::filesystem::path dataHome() const { return home() / ".local/share"; }
  // Where app.json and the agent's agent.json live.
  std::filesystem::path halvexFolder() const { return configHome() / "Halvex"; }
  // The files under the folder that hold the text, so a test can show that a secret reached none.
  std::vector<std::string> filesHolding(std::string_view text) const;

 private:
  std::filesystem::path root_;
};

// Polls the condition until it holds or the limit passes; the last answer is the result.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

std::string readWholeFile(const std::filesystem::path& path);

}  // namespace hx::testing_support
