// Quitting the real program while work is in flight on other threads: a burst of hosts requests queued for
// the general worker, one machine list that the development service holds, and an update download
// streaming on the agent's output reader. The program must end with status 0, which under the
// sanitizer builds also means that nothing touched memory torn down by the exit. Runs inside
// tests/support/with-display and then tests/support/with-keyring, so the account's token is in a real
// Secret Service.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "dev_service.h"
#include "platform/child_process.h"
#include "platform/credential_store.h"
#include "service/account_session.h"
#include "service/service_client.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using testing_support::DevService;

std::string logInForToken() {
  const ServiceOutcome outcome = serviceRequest(
      "POST", "/api/login", "",
      json{{"email", testing_support::kAliceEmail}, {"password", testing_support::kAlicePassword}});
  const auto body = readJsonBody(outcome.response);
  return body && body->contains("token") ? body->at("token").get<std::string>() : std::string();
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST(QuitInFlight, EndsWithStatusZeroWhileRequestsAndADownloadAreUnderway) {
  const fs::path home = std::getenv("HOME");
  const fs::path downloads = home / "downloads";
  fs::create_directories(downloads);
  testing_support::DevServiceOptions options;
  options.updateKeyFile = DevService::devUpdateKeyFile();
  options.downloadsDir = downloads.string();
  DevService service(options);
  // 2 GiB at 64 MiB a second: the download is busy reading, hashing and writing when the program quits.
  service.setUpdate({{"installer", {{"mode", "slow"}, {"bytes", 64 << 20}, {"size", 2048ll << 20}}}});
  // The first machine list asked for is held until long after the quit; the rest are answered at once.
  service.setFault({{"path", "/api/machines"}, {"delayMs", 30000}});

  // A signed-in, enrolled PC whose agent asks for the update at once.
  const std::string token = logInForToken();
  ASSERT_FALSE(token.empty());
  ASSERT_TRUE(platform::systemCredentialStore().write(kAccountCredentialTarget, "Halvex account", token));
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::create_directories(config / "Halvex");
  std::ofstream(config / "Halvex" / "app.json")
      << json{{"email", testing_support::kAliceEmail}, {"machine_name", "Lab PC"}}.dump();
  std::ofstream(config / "Halvex" / "agent.json") << R"({"device_id":"quit-pc","name":"Lab PC"})";
  const fs::path scenario = home / "scenario.json";
  std::ofstream(scenario)
      << json{{"run", {{"report", false}, {"lines", {{{"afterMs", 200}, {"text", "HX_UPDATE_NOW"}}}}}}}
             .dump();

  auto program = platform::startProcess(
      {.program = HX_HALVEX_TESTBUILD_BIN,
       .arguments = {},
       .environmentAdditions = {{"HX_TEST_PAGE", HX_QUIT_TEST_PAGES "/hosts-in-flight.html"},
                                {"HX_DEV_AGENT_SCENARIO", scenario.string()},
                                {"HX_DEV_AGENT_EXIT_WITH_PARENT", "1"}}});
  ASSERT_TRUE(program) << program.error();

  // One machine list is held, the page's burst is being worked through, and the download is arriving.
  ASSERT_TRUE(eventually([&] { return service.requests("/api/machines").size() >= 20; }, 60s))
      << service.requests().dump();
  ASSERT_TRUE(
      eventually([&] { return !service.requests("/downloads/Halvex-Setup-0.15.0.run").empty(); }, 60s))
      << service.requests().dump();
  std::this_thread::sleep_for(1s);
  ASSERT_FALSE(program->hasEnded());

  ::kill(program->processId(), SIGUSR1);  // "Quit Halvex" through the tray's own menu item
  ASSERT_TRUE(eventually([&] { return program->hasEnded(); }, 20s)) << "the program did not quit";
  EXPECT_EQ(program->wait().value_or(-1), 0);
  platform::systemCredentialStore().remove(kAccountCredentialTarget);
}

}  // namespace
}  // namespace hx
