// Quick Support through the real dispatcher, with the hx-agent stand-in beside this test as both the
// unattended agent and the support process, scripted by a scenario file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/holders.h"
#include "scratch_home.h"

namespace hx::testing_support {

// Values of the forms the support process must use, and the lines that carry them.
struct SupportLines {
  static constexpr char kRequestId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
  static constexpr char kApprovalNonce[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
  static constexpr char kSessionId[] = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  static constexpr char kTokenA[] = "q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3A";
  static constexpr char kTokenB[] = "q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3E";

  std::uint64_t inviteExpiry;    // ten minutes from the test's start
  std::uint64_t approvalExpiry;  // five minutes from the test's start

  SupportLines();
  static std::string joinUrl(const std::string& token);
  std::string invite(const std::string& token, const std::string& code, const nlohmann::json& scopes) const;
  std::string approval(const std::string& stage, const nlohmann::json& scopes) const;
  static std::string decision(bool allow, const std::string& stage);
  static std::string active(const nlohmann::json& scopes);
  static std::string ended(const std::string& reason);
};

// The scopes of a view session and of a control session.
inline const nlohmann::json kView = {"view"};
inline const nlohmann::json kViewControl = {"view", "control"};

// Steps of the stand-in agent's scenario file.
inline nlohmann::json emit(const std::string& text) {
  return {{"emit", text}};
}
inline nlohmann::json await(const std::string& text) {
  return {{"await", text}};
}
inline nlohmann::json sleepMs(int ms) {
  return {{"sleepMs", ms}};
}

class QuickSupportTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  nlohmann::json dispatch(const nlohmann::json& request);
  nlohmann::json status();
  // Polls maydayStatus until the status fits; the last status either way.
  nlohmann::json waitForStatus(const std::function<bool(const nlohmann::json&)>& fits);
  nlohmann::json waitForPhase(const std::string& phase);
  // Starts Quick Support and, when it started, notes which pipe end its reader owns.
  nlohmann::json start(const std::string& access);
  nlohmann::json respond(bool allow, const std::string& stage, std::uint64_t generation);
  // Writes the support process's script, run by the next start; earlier go-aheads are taken back.
  void script(const std::vector<nlohmann::json>& steps);
  // A step that holds the script until goAhead(name): the test sees a phase before later lines replace it.
  nlohmann::json gate(const std::string& name) const;
  void goAhead(const std::string& name);
  // Waits until the support reader of the last start has ended: it has closed the read end of the event
  // channel, which only it holds. Whatever it does after the last line (bringing unattended access back
  // or not) is done by then.
  bool readerEnded();
  // Waits until the support process has ended and been released, so that a new start or startAgent is
  // allowed.
  bool supportEnded();
  std::vector<std::string> controlLines() const;
  bool unattendedRunning();
  void startUnattended();

  ScratchHome home_{"quick-support"};
  SupportLines lines_;
  Holders holders_;

 private:
  std::filesystem::path gates() const { return home_.root() / "gates"; }
  std::string eventChannel_;  // "pipe:[inode]" of the last start's event channel
};

}  // namespace hx::testing_support
