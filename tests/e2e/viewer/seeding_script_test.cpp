// The viewer's seeding script as the engine runs it (WebKitGTK under Xvfb): at the start of each document,
// in web views that load pages of the service origin and of two others. Only the service's own document
// gets the credential; a document of any other origin that a viewer ends up showing gets nothing in its
// session storage. Runs inside tests/support/with-display, with the development service on the built-in
// origin (hence the port's lock) and another one beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "counting_server.h"
#include "dev_service.h"
#include "platform/event_loop.h"
#include "platform/web_window.h"
#include "scratch_home.h"
#include "viewer/viewer_page.h"

namespace hx {
namespace {

using nlohmann::json;
using testing_support::DevService;

// What a document holds once it has loaded: its origin and both session-storage keys (null when unset).
constexpr const char* kReportStorage =
    "window.ipc.postMessage(JSON.stringify({origin: location.origin,"
    " keys: sessionStorage.length,"
    " ticket: sessionStorage.getItem('hx_viewer_ticket'),"
    " refresh: sessionStorage.getItem('hx_viewer_refresh')}))";

constexpr int kGaveUp = 99;

// Loads each URL in a web view of its own whose documents start with the seeding script, and returns each
// document's report by URL.
std::map<std::string, json> storageAfterSeeding(const std::vector<std::string>& urls,
                                                const ViewerCredential& credential,
                                                const testing_support::ScratchHome& home) {
  auto loop = platform::createEventLoop();
  if (!loop)
    throw std::runtime_error(loop.error());
  const EventLoopProxy proxy = (*loop)->proxy();
  std::map<std::string, json> reports;
  std::vector<std::unique_ptr<platform::WebWindow>> windows;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    platform::WindowOptions options;
    options.title = "seeding " + std::to_string(i);
    options.width = 480;
    options.height = 320;
    auto window = platform::createWebWindow(options);
    if (!window)
      throw std::runtime_error(window.error());
    platform::WebWindow* view = window->get();
    const std::string url = urls[i];
    platform::WebViewOptions settings;
    settings.profileFolder = home.root() / ("profile-" + std::to_string(i));
    settings.startUrl = url;
    settings.initScript = viewerSeedingScript(credential);
    settings.extraTrustedCaFile = DevService::caFile();
    // The start URL itself is asked too; nothing else is loaded.
    settings.allowNavigation = [url](std::string_view to) { return to == url; };
    settings.onPageLoad = [view](bool finished, std::string_view) {
      if (finished)
        view->evaluateScript(kReportStorage);
    };
    settings.onIpcMessage = [&reports, proxy, url](std::string text, std::string_view) {
      reports[url] = json::parse(text, nullptr, false);
      proxy->post(app_event::UiReady{});
    };
    if (const auto built = view->buildWebView(settings); !built)
      throw std::runtime_error(built.error());
    windows.push_back(std::move(*window));
  }
  std::thread([proxy] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    proxy->post(app_event::StartupCheck{});
  }).detach();
  const int status = (*loop)->run(
      [&](platform::LoopInput input) -> std::optional<int> {
        const auto* event = std::get_if<AppEvent>(&input);
        if (event != nullptr && std::holds_alternative<app_event::StartupCheck>(*event))
          return kGaveUp;
        return reports.size() == urls.size() ? std::optional<int>(0) : std::nullopt;
      },
      [] { return false; });
  EXPECT_EQ(status, 0) << "not every document reported within the minute";
  return reports;
}

TEST(ViewerSeedingScript, WritesTheCredentialOnTheServiceOriginOnly) {
  const testing_support::ScratchHome home("viewer-seeding");
  DevService service;                                                   // the service origin
  DevService elsewhere(testing_support::DevServiceOptions{.port = 0});  // same scheme and host, another port
  testing_support::CountingServer plain;                                // another scheme and host
  const ViewerCredential credential{.ticket = "ticket-for-the-service",
                                    .deviceId = testing_support::kAliceOnline,
                                    .refreshId = "7c9e6679-7425-40de-944b-e07fc1f90ae7",
                                    .refreshToken = "refresh-for-the-service",
                                    .refreshExpiresAt = 1'900'000'000.5};
  const std::string own = service.origin() + "/app/portal.html";
  const std::string otherPort = elsewhere.origin() + "/app/portal.html";
  const std::string otherHost = "http://127.0.0.1:" + std::to_string(plain.port()) + "/";

  const auto reports = storageAfterSeeding({own, otherPort, otherHost}, credential, home);

  ASSERT_TRUE(reports.contains(own));
  EXPECT_EQ(reports.at(own)["origin"], service.origin());
  EXPECT_EQ(reports.at(own)["ticket"], "ticket-for-the-service");
  const json refresh = json::parse(reports.at(own)["refresh"].get<std::string>(), nullptr, false);
  EXPECT_EQ(refresh["token"], "refresh-for-the-service");
  for (const std::string& other : {otherPort, otherHost}) {
    SCOPED_TRACE(other);
    ASSERT_TRUE(reports.contains(other));
    EXPECT_NE(reports.at(other)["origin"], service.origin());
    EXPECT_EQ(reports.at(other)["keys"], 0) << "the seeding script wrote on another origin";
  }
}

}  // namespace
}  // namespace hx
