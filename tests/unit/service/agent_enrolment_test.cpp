/*
 * Checks how the agent's name and device id are read from its JSON file, using real files in a
 * temporary configuration folder. Each test gets its own folder, and both readers are run on the
 * same content so that they agree on whether the machine is enrolled. The device id decides:
 * without a non-empty string there, the name is not reported either.
 */
#include "service/agent_enrolment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace hx {
namespace {

// Points the roaming folder at a fresh temporary directory for the test.
class AgentEnrolment : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed, because mkdtemp overwrites the X characters with the name it
    // picks.
    char pattern[] = "/tmp/hx-agent-enrolment.XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void writeAgentFile(const std::string& text) {
    std::filesystem::create_directories(root_ / "Halvex");
    // The unnamed stream is closed at the end of the statement, so the text is on disk before a
    // reader opens the file. Opening it also empties what the previous row wrote.
    std::ofstream(root_ / "Halvex" / "agent.json") << text;
  }

  std::filesystem::path root_;
};

TEST_F(AgentEnrolment, ReadsTheNameOnlyForANonEmptyDeviceId) {
  struct Case {
    const char* file;
    std::optional<std::string> name;
    std::string deviceId;
  };
  // A missing or non-string name falls back to "This PC", but an empty string is kept as it is.
  // Content that is not a JSON object counts as not enrolled and raises no error.
  const Case cases[] = {
      {R"({"device_id":"d1","name":"Kitchen"})", "Kitchen", "d1"},
      {R"({"device_id":"d1","name":""})", "", "d1"},
      {R"({"device_id":"d1"})", "This PC", "d1"},
      {R"({"device_id":"d1","name":7})", "This PC", "d1"},
      {R"({"device_id":"","name":"Kitchen"})", std::nullopt, ""},
      {R"({"device_id":12,"name":"Kitchen"})", std::nullopt, ""},
      {R"({"name":"Kitchen"})", std::nullopt, ""},
      {R"(["device_id","d1"])", std::nullopt, ""},
      {"not json", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    writeAgentFile(c.file);
    EXPECT_EQ(readAgentEnrolment(), c.name) << c.file;
    EXPECT_EQ(readAgentDeviceId(), c.deviceId) << c.file;
  }
}

TEST_F(AgentEnrolment, AMissingFileMeansNotEnrolled) {
  EXPECT_EQ(readAgentEnrolment(), std::nullopt);
  EXPECT_EQ(readAgentDeviceId(), "");
}

}  // namespace
}  // namespace hx
