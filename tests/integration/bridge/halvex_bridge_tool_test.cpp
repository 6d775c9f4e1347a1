/*
 * Feeds halvex-bridge whole inputs as text and checks the lines it prints, each of which must be
 * one JSON reply. No development service is started and nobody is signed in here, so the tests ask
 * that requests are answered, not that each one succeeds.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "run_program.h"

namespace hx {
namespace {

using nlohmann::json;
using testing_support::runProgram;

// A last line counts even without a newline at its end, and empty text gives no lines at all.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    result.push_back(line);
  return result;
}

TEST(HalvexBridgeTool, AnswersEveryLineThenExits) {
  const auto run = runProgram(HALVEX_BRIDGE_PATH, {},
                              "{\"id\":7,\"cmd\":\"status\"}\n{\"id\":-3,\"cmd\":\"status\"}\nnot json\n");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto replies = lines(run.out);
  ASSERT_EQ(replies.size(), 3u) << run.out;
  // An id that is negative or can't be read comes back as 0: -3 gives 0 yet its status request
  // still succeeds, while the unreadable third line gives 0 with an error.
  const std::uint64_t ids[] = {7, 0, 0};
  const bool ok[] = {true, true, false};  // status answers; the text that is not JSON does not
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const json reply = json::parse(replies[i]);
    EXPECT_EQ(reply.at("id"), ids[i]);
    EXPECT_EQ(reply.at("ok"), ok[i]);
    // Parsing and dumping again gives nlohmann's compact form with sorted keys, so equal text
    // proves that the bridge wrote exactly that form.
    EXPECT_EQ(replies[i], reply.dump()) << "compact, with members in ascending key order";
  }
  EXPECT_TRUE(json::parse(replies[2]).at("error").get<std::string>().starts_with("bad request: "));
}

TEST(HalvexBridgeTool, ExitsAtOnceOnEmptyInput) {
  const auto run = runProgram(HALVEX_BRIDGE_PATH, {}, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
}

TEST(HalvexBridgeTool, AnswersLocalControlAndGeneralRequestsAlike) {
  std::string input;
  for (int id = 1; id <= 50; ++id) {
    input += "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + (id % 2 ? "stopMayday" : "hosts") + "\"}\n";
  }
  const auto run = runProgram(HALVEX_BRIDGE_PATH, {}, input);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // Odd ids ask for stopMayday and even ones for hosts, 25 of each. A set leaves the order of the
  // replies open, and a request left unanswered makes it smaller than 50.
  std::set<std::uint64_t> seen;
  for (const auto& line : lines(run.out))
    seen.insert(json::parse(line).at("id").get<std::uint64_t>());
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace hx
