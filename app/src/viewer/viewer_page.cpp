/*
 * Prepares what the viewer window needs around its page: the script that seeds session storage,
 * the verdict on a navigation, a limit on home page openings, and the window title. The navigation
 * policy parses the URL afresh on each call and depends on nothing remembered. Only
 * HomePageOpenLimit has state, the time of the last opening it permitted.
 */
#include "viewer/viewer_page.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "common/ascii_case.h"
#include "common/json_literal.h"
#include "platform/url.h"
#include "service/service_url.h"

namespace hx {

namespace {

using nlohmann::json;
using platform::Url;
using platform::UrlPart;

std::string hostOf(std::string_view url) {
  const auto parsed = Url::parse(url);
  const auto host = parsed ? parsed->part(UrlPart::Host) : std::nullopt;
  return host ? asciiLowercase(*host) : std::string();
}

// Takes only the host from kHomePage and demands the bare root over https. With a query such as
// "?a=1" the same address is no home page and falls through to the origin test.
bool isPublicHomePage(std::string_view url) {
  const auto parsed = Url::parse(url);
  if (!parsed)
    return false;
  const auto scheme = parsed->part(UrlPart::Scheme);
  const auto host = parsed->part(UrlPart::Host);
  const auto path = parsed->part(UrlPart::Path);
  const std::string homeHost = hostOf(settings::kHomePage);
  return scheme && asciiLowercase(*scheme) == "https" && host && !homeHost.empty() &&
         asciiLowercase(*host) == homeHost && !parsed->part(UrlPart::User) &&
         !parsed->part(UrlPart::Password) && !parsed->part(UrlPart::Port) && path == "/" &&
         !parsed->part(UrlPart::Query) && !parsed->part(UrlPart::Fragment);
}

}  // namespace

std::string viewerSeedingScript(const ViewerCredential& credential) {
  const json refresh = {
      {"deviceId", credential.deviceId},
      {"expiresAt",
       std::isfinite(credential.refreshExpiresAt) ? json(credential.refreshExpiresAt) : json(nullptr)},
      {"id", credential.refreshId},
      {"token", credential.refreshToken}};
  // The two keys are tested separately, so one can be kept while the other is filled. The replace
  // handler turns invalid UTF-8 into U+FFFD, where dump would otherwise throw.
  return "if(location.origin===" + jsonStringLiteral(settings::kServiceOrigin) +
         "){try{if(!sessionStorage.getItem('hx_viewer_ticket'))sessionStorage.setItem('hx_viewer_ticket'," +
         jsonStringLiteral(credential.ticket) +
         ");if(!sessionStorage.getItem('hx_viewer_refresh'))sessionStorage.setItem('hx_viewer_refresh',JSON."
         "stringify(" +
         refresh.dump(-1, ' ', false, json::error_handler_t::replace) + "));}catch(e){}}";
}

ViewerNavigation viewerNavigationPolicy(std::string_view url) {
  // This must come before the origin test, which would cancel a home page on another origin.
  if (isPublicHomePage(url))
    return ViewerNavigation::OpenHomePage;
  const auto service = sameOriginUrl(settings::kServiceOrigin, url);
  if (!service)
    return ViewerNavigation::Cancel;
  const auto parsed = Url::parse(*service);
  const auto path = parsed ? parsed->part(UrlPart::Path) : std::nullopt;
  if (path && (path->ends_with("/portal.html") || path->ends_with("/index.html")))
    return ViewerNavigation::CancelAndClose;
  return ViewerNavigation::Allow;
}

bool HomePageOpenLimit::allow(std::chrono::steady_clock::time_point now) {
  // A refusal leaves lastOpened_ alone: after an opening at 0 s, a call at 0.9 s is refused and
  // one at 1.0 s passes.
  if (lastOpened_ && now - *lastOpened_ < std::chrono::seconds(1))
    return false;
  lastOpened_ = now;
  return true;
}

std::string viewerWindowTitle(std::string_view titleSuffix) {
  return "Halvex — " + std::string(titleSuffix);
}

}  // namespace hx
