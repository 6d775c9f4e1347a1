// What the development service fixture does the same way on every system: its addresses and files, and
// the control calls, which each system's file sends through control().
#include "dev_service.h"

#include "build_settings.h"

namespace hx::testing_support {

std::string DevService::defaultSeedFile() {
  return HX_DEV_SERVICE_SEED;
}

std::string DevService::caFile() {
  return std::string(HX_DEV_CA_DIR) + "/ca.pem";
}

int builtInOriginPort() {
  const std::string_view authority = settings::kServiceOrigin.substr(std::string_view("https://").size());
  const auto colon = authority.rfind(':');
  return colon == std::string_view::npos ? 443 : std::stoi(std::string(authority.substr(colon + 1)));
}

// Uses this instance's own port, which can differ from the built-in one when the options ask for
// another.
std::string DevService::origin() const {
  return "https://localhost:" + std::to_string(port_);
}

void DevService::setFault(const nlohmann::json& fault) {
  control("POST", "/faults", fault);
}

void DevService::setOnline(const std::string& deviceId, bool online) {
  control("POST", "/machine", {{"deviceId", deviceId}, {"online", online}});
}

void DevService::setUpdate(const nlohmann::json& update) {
  control("POST", "/update", update);
}

// The null body goes with calls that have nothing to send, whereas updateNow() posts an empty
// object.
void DevService::clearUpdate() {
  control("DELETE", "/update", nullptr);
}

void DevService::updateNow() {
  control("POST", "/update/now", nlohmann::json::object());
}

nlohmann::json DevService::viewerChecks() const {
  return control("GET", "/viewer-checks", nullptr).at("checks");
}

// The path goes into the query unescaped, as in /requests?path=/api/viewer-ticket, so it must not
// contain characters such as & or #.
nlohmann::json DevService::requests(const std::string& path) const {
  return control("GET", path.empty() ? "/requests" : "/requests?path=" + path, nullptr).at("requests");
}

void DevService::clearRequests() {
  control("DELETE", "/requests", nullptr);
}

}  // namespace hx::testing_support
