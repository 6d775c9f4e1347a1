// The viewer window process in WebKitGTK under Xvfb, against the development service on the built-in origin:
// what it does without a credential, its title, the seeding of the service's page, where it may navigate,
// and that the credential reaches no command line, environment or file. Runs inside
// tests/support/with-display.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "build_settings.h"
#include "counting_server.h"
#include "dev_service.h"
#include "grouped_child.h"
#include "process_list.h"
#include "run_program.h"
#include "scratch_home.h"
#include "viewer/viewer_credential.h"
#include "viewer/viewer_launch.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::DevService;
using testing_support::eventually;

// Starts the viewer as the program does: the URL and title on the command line, the credential on stdin.
testing_support::GroupedChild startViewer(const std::string& url, const std::string& title,
                                          const std::string& input) {
  auto child = testing_support::startGrouped({.program = HX_HALVEX_BIN,
                                              .arguments = {"--viewer", url, "--title", title},
                                              .environmentAdditions = {},
                                              .pipeInput = true});
  if (!child)
    throw std::runtime_error(child.error());
  EXPECT_TRUE(child->input.writeAll(input));
  child->input.close();
  return std::move(*child);
}

// Waits up to the limit for the process to end; its exit status, or none while it still runs.
std::optional<int> endedWithin(platform::ChildProcess& child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (child.hasEnded())
      return child.wait().value_or(-1);
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

class ViewerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string token = service_.signIn(testing_support::kAliceEmail, testing_support::kAlicePassword);
    auto credential = requestViewerCredential(token, testing_support::kAliceOnline);
    ASSERT_TRUE(credential) << credential.error();
    credential_ = *credential;
  }

  // The viewer page of Alice's online machine, with the page's own test hooks in its query.
  static std::string viewerPage(const std::string& hooks = "") {
    return viewerUrlFor(testing_support::kAliceOnline) + hooks;
  }

  // The page's checks of its ticket for Alice's machine, as the service saw them.
  json checks() const {
    json mine = json::array();
    for (const auto& check : service_.viewerChecks())
      if (check.at("target") == testing_support::kAliceOnline)
        mine.push_back(check);
    return mine;
  }

  DevService service_;
  ViewerCredential credential_;
};

TEST_F(ViewerWindow, WithoutAUsableCredentialExitsAtOnceAndOpensNothing) {
  const std::string inputs[] = {"", "not json", R"({"ticket":"t"})", "\xff\xfe",
                                viewerHandOffText(credential_) + " x"};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    auto viewer = startViewer(viewerPage(), "Office PC", input);
    EXPECT_EQ(endedWithin(viewer, 5s), 0);
  }
  EXPECT_TRUE(service_.requests("/viewer.html").empty()) << "no window loaded the viewer page";
}

TEST_F(ViewerWindow, SeedsTheServicePageAndKeepsTheCredentialOutOfEveryProcessAndFile) {
  auto viewer = startViewer(viewerPage(), "Office PC", viewerHandOffText(credential_));
  ASSERT_TRUE(eventually([&] { return !checks().empty(); }, 30s)) << "the viewer page never checked a ticket";
  EXPECT_EQ(checks()[0],
            (json{{"target", testing_support::kAliceOnline}, {"valid", true}, {"renewedByPage", false}}));

  const auto tree = testing_support::runProgram("/usr/bin/xwininfo", {"-root", "-tree"}, "");
  EXPECT_NE(tree.out.find("\"Halvex — Office PC\""), std::string::npos) << tree.out;

  // Every process on this machine: the viewer, WebKit's helpers and anything they started.
  for (const auto& process : testing_support::runningProcesses()) {
    for (const char* part : {"cmdline", "environ"}) {
      const fs::path file = fs::path("/proc") / std::to_string(process.id) / part;
      const std::string text = testing_support::readProcFile(file).value_or("");
      EXPECT_EQ(text.find(credential_.ticket), std::string::npos) << file;
      EXPECT_EQ(text.find(credential_.refreshToken), std::string::npos) << file;
    }
  }
  for (const auto& file : testing_support::filesBelow(std::getenv("HOME"))) {
    const std::string text = testing_support::readWholeFile(file);
    EXPECT_EQ(text.find(credential_.ticket), std::string::npos) << file;
    EXPECT_EQ(text.find(credential_.refreshToken), std::string::npos) << file;
  }
  EXPECT_FALSE(viewer.hasEnded());
  viewer.kill();
  (void)viewer.wait();
}

TEST_F(ViewerWindow, APageThatRenewedItsTicketKeepsItAcrossAReload) {
  auto viewer = startViewer(viewerPage("&renew=1"), "Halvex", viewerHandOffText(credential_));
  ASSERT_TRUE(eventually([&] { return !checks().empty(); }, 30s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(checks(),
            (json::array(
                {{{"target", testing_support::kAliceOnline}, {"valid", false}, {"renewedByPage", true}}})));
  viewer.kill();
  (void)viewer.wait();
}

TEST_F(ViewerWindow, StaysOnTheServiceOriginAndClosesOnThePortal) {
  testing_support::CountingServer elsewhere;
  const std::string port = std::to_string(elsewhere.port());
  for (const std::string& away : {"https://localhost:" + port + "/", "http://127.0.0.1:" + port + "/",
                                  std::string("https://halvex.app/#top")}) {
    SCOPED_TRACE(away);
    const std::size_t before = checks().size();
    auto viewer = startViewer(viewerPage("&then=" + away), "Halvex", viewerHandOffText(credential_));
    ASSERT_TRUE(eventually([&] { return checks().size() > before; }, 30s));
    EXPECT_EQ(endedWithin(viewer, 2s), std::nullopt) << "a refused navigation leaves the window open";
    viewer.kill();
    (void)viewer.wait();
  }
  EXPECT_EQ(elsewhere.requests(), 0);

  auto viewer = startViewer(viewerPage("&then=/app/portal.html"), "Halvex", viewerHandOffText(credential_));
  EXPECT_EQ(endedWithin(viewer, 30s), 0) << "the portal page ends the viewer";
  EXPECT_TRUE(service_.requests("/app/portal.html").empty()) << "the navigation is cancelled, not loaded";
}

// A service page that answers with an attachment saves nothing: the window stays on its page, and no file
// of that name (or the engine's partial download of it) appears anywhere under the home folder, where the
// downloads folder is.
TEST_F(ViewerWindow, SavesNoFileThatAPageSendsIt) {
  const std::string file = "hx-records.json";
  service_.setFault({{"path", "/api/machines"}, {"status", 200}, {"body", "{}"}, {"attachment", file}});
  const auto saved = [&file] {
    std::vector<std::string> found;
    for (const auto& saved : testing_support::filesBelow(std::getenv("HOME")))
      if (saved.filename().string().find(file) != std::string::npos)
        found.push_back(saved.string());
    return found;
  };
  const std::size_t checked = checks().size();
  auto viewer = startViewer(viewerPage("&then=/api/machines"), "Halvex", viewerHandOffText(credential_));
  ASSERT_TRUE(eventually([&] { return checks().size() > checked; }, 30s));
  ASSERT_TRUE(eventually([&] { return !service_.requests("/api/machines").empty(); }, 10s))
      << "the page asked for the file";
  EXPECT_EQ(endedWithin(viewer, 3s), std::nullopt);
  viewer.kill();
  (void)viewer.wait();
  EXPECT_EQ(saved(), std::vector<std::string>());
}

}  // namespace
}  // namespace hx
