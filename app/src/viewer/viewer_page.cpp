#include "viewer/viewer_page.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "common/curl_url.h"
#include "common/json_literal.h"
#include "service/service_url.h"

namespace hx {

namespace {

using nlohmann::json;

std::string hostOf(std::string_view url) {
  const auto parsed = CurlUrl::parse(url, 0);
  const auto host = parsed ? parsed->part(CURLUPART_HOST) : std::nullopt;
  return host ? asciiLowercase(*host) : std::string();
}

bool isPublicHomePage(std::string_view url) {
  const auto parsed = CurlUrl::parse(url, CURLU_NON_SUPPORT_SCHEME);
  if (!parsed)
    return false;
  const auto scheme = parsed->part(CURLUPART_SCHEME);
  const auto host = parsed->part(CURLUPART_HOST);
  const auto path = parsed->part(CURLUPART_PATH);
  const std::string homeHost = hostOf(settings::kHomePage);
  return scheme && asciiLowercase(*scheme) == "https" && host && !homeHost.empty() &&
         asciiLowercase(*host) == homeHost && !parsed->part(CURLUPART_USER) &&
         !parsed->part(CURLUPART_PASSWORD) && !parsed->part(CURLUPART_PORT) && path == "/" &&
         !parsed->part(CURLUPART_QUERY) && !parsed->part(CURLUPART_FRAGMENT);
}

}  // namespace

std::string viewerSeedingScript(const ViewerCredential& credential) {
  const json refresh = {
      {"deviceId", credential.deviceId},
      {"expiresAt",
       std::isfinite(credential.refreshExpiresAt) ? json(credential.refreshExpiresAt) : json(nullptr)},
      {"id", credential.refreshId},
      {"token", credential.refreshToken}};
  return "if(location.origin===" + jsonStringLiteral(settings::kServiceOrigin) +
         "){try{if(!sessionStorage.getItem('hx_viewer_ticket'))sessionStorage.setItem('hx_viewer_ticket'," +
         jsonStringLiteral(credential.ticket) +
         ");if(!sessionStorage.getItem('hx_viewer_refresh'))sessionStorage.setItem('hx_viewer_refresh',JSON."
         "stringify(" +
         refresh.dump(-1, ' ', false, json::error_handler_t::replace) + "));}catch(e){}}";
}

ViewerNavigation viewerNavigationPolicy(std::string_view url) {
  if (isPublicHomePage(url))
    return ViewerNavigation::OpenHomePage;
  const auto service = sameOriginUrl(settings::kServiceOrigin, url);
  if (!service)
    return ViewerNavigation::Cancel;
  const auto parsed = CurlUrl::parse(*service, 0);
  const auto path = parsed ? parsed->part(CURLUPART_PATH) : std::nullopt;
  if (path && (path->ends_with("/portal.html") || path->ends_with("/index.html")))
    return ViewerNavigation::CancelAndClose;
  return ViewerNavigation::Allow;
}

std::string viewerWindowTitle(std::string_view titleSuffix) {
  return "Halvex — " + std::string(titleSuffix);
}

}  // namespace hx
