// The Quick Support history through halvex-bridge, on both systems: support-history.json in the roaming
// folder beside app.json, an entry left open by an instance that is gone closed at the next start while one
// that a running instance keeps is left alone, a damaged file set aside and reported once, and clearing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge_lines.h"
#include "platform/process_identity.h"
#include "platform/process_info.h"
#include "run_program.h"
#include "scratch_home.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::readWholeFile;
using testing_support::replyLines;
using testing_support::requestLines;

json storedHelper(std::uint64_t viewStartedAt, std::uint64_t viewEndedAt) {
  return {{"email", "helper@example.org"}, {"verified", true},
          {"asked_at", viewStartedAt},     {"view", "allowed"},
          {"control", "notAsked"},         {"view_started_at", viewStartedAt},
          {"view_ended_at", viewEndedAt},  {"control_started_at", 0},
          {"control_ended_at", 0}};
}

json storedSession(const std::string& id, const std::string& startMark, std::uint64_t startedAt,
                   std::uint64_t endedAt, std::uint64_t lastSeenAt, const char* endReason, json helpers) {
  return {{"id", id},
          {"owner_pid", platform::currentProcessId()},
          {"owner_start", startMark},
          {"started_at", startedAt},
          {"ended_at", endedAt},
          {"last_seen_at", lastSeenAt},
          {"access", "view"},
          {"end_reason", endReason},
          {"helpers", std::move(helpers)}};
}

class HalvexBridgeHistory : public ::testing::Test {
 protected:
  fs::path file() const { return home_.halvexFolder() / "support-history.json"; }

  void writeFile(const std::string& text) {
    fs::create_directories(home_.halvexFolder());
    std::ofstream(file(), std::ios::binary) << text;
  }

  std::vector<json> ask(const std::vector<json>& requests) {
    const auto run = testing_support::runProgram(HALVEX_BRIDGE_PATH, {}, requestLines(requests));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return replyLines(run.out);
  }

  testing_support::ScratchHome home_{"bridge-history"};
};

// The owner of the open entry "gone" has this test's process id, as a later process reusing the id of an
// ended one would: only its start tells them apart.
TEST_F(HalvexBridgeHistory, AnEntryWhoseProcessIsGoneIsClosedAtStartAndALiveOneIsNot) {
  const std::string thisStart = platform::processStartMark(platform::currentProcessId()).value();
  writeFile(json{{"sessions",
                  {storedSession("old", "an ended process", 100, 900, 900, "stopped", json::array()),
                   storedSession("gone", "an ended process", 1'000, 0, 61'000, "", {storedHelper(1'000, 0)}),
                   storedSession("live", thisStart, 70'000, 0, 70'000, "", json::array())}}}
                .dump(2));

  const auto replies = ask({{{"id", 1}, {"cmd", "maydayHistory"}}});
  ASSERT_EQ(replies.size(), 1u);
  const json& sessions = replies[0].at("sessions");
  ASSERT_EQ(sessions.size(), 3u) << replies[0].dump();
  EXPECT_EQ(replies[0].at("damagedSetAside"), "");
  EXPECT_EQ(sessions[0].at("startedAt"), 70'000) << "newest first";
  EXPECT_EQ(sessions[0].at("endedAt"), 0) << "a running instance's entry stays open";
  EXPECT_EQ(sessions[1], (json{{"startedAt", 1'000},
                               {"endedAt", 61'000},
                               {"access", "view"},
                               {"endReason", "interrupted"},
                               {"summary", "helper@example.org viewed this PC for 1 min."},
                               {"helpers",
                                {{{"email", "helper@example.org"},
                                  {"verified", true},
                                  {"askedAt", 1'000},
                                  {"view", "allowed"},
                                  {"control", "notAsked"},
                                  {"viewStartedAt", 1'000},
                                  {"viewEndedAt", 61'000},
                                  {"controlStartedAt", 0},
                                  {"controlEndedAt", 0}}}}}));
  EXPECT_EQ(sessions[2].at("startedAt"), 100);

  // Closed in the file itself, which is in the roaming folder and readable by its owner alone.
  const json stored = json::parse(readWholeFile(file()));
  EXPECT_EQ(stored.at("sessions")[1].at("end_reason"), "interrupted");
#ifndef _WIN32
  EXPECT_EQ(fs::status(file()).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
#endif

  // Clearing keeps only what still runs.
  const auto cleared =
      ask({{{"id", 2}, {"cmd", "clearMaydayHistory"}}, {{"id", 3}, {"cmd", "maydayHistory"}}});
  ASSERT_EQ(cleared.size(), 2u);
  EXPECT_EQ(cleared[0], (json{{"id", 2}, {"ok", true}}));
  ASSERT_EQ(cleared[1].at("sessions").size(), 1u);
  EXPECT_EQ(cleared[1].at("sessions")[0].at("startedAt"), 70'000);
}

TEST_F(HalvexBridgeHistory, ADamagedFileIsSetAsideReportedOnceAndANewOneStarted) {
  const std::string damaged = R"({"sessions": [{"id": "cut short here)";
  writeFile(damaged);
  const auto replies = ask({{{"id", 1}, {"cmd", "maydayHistory"}}, {{"id", 2}, {"cmd", "maydayHistory"}}});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].at("ok"), true);
  EXPECT_EQ(replies[0].at("sessions"), json::array());
  const std::string aside = replies[0].at("damagedSetAside");
  EXPECT_TRUE(aside.starts_with("support-history.json.damaged-")) << aside;
  EXPECT_EQ(replies[1].at("damagedSetAside"), "") << "reported once";
  EXPECT_EQ(readWholeFile(home_.halvexFolder() / aside), damaged) << "nothing is thrown away";
  EXPECT_FALSE(fs::exists(file()));

  // The next change starts a new file.
  ask({{{"id", 3}, {"cmd", "clearMaydayHistory"}}});
  EXPECT_EQ(json::parse(readWholeFile(file())), (json{{"sessions", json::array()}}));
}

}  // namespace
}  // namespace hx
