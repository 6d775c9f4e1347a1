/*
 * Supplies the parts of the service calls that do not depend on the HTTPS client: the origin to
 * call, and the reading of an answer's body as JSON or as error text.
 */
#include <cstdlib>

#include "build_settings.h"
#include "service_calls.h"

namespace hx::devagent {

using nlohmann::json;

std::string serviceOrigin() {
  const char* configured = std::getenv("HX_DEV_SERVICE_ORIGIN");
  return configured != nullptr && *configured != '\0' ? configured
                                                      : std::string(hx::settings::kServiceOrigin);
}

json Answer::parsed() const {
  return json::parse(body, nullptr, false);
}

std::string errorText(const Answer& answer) {
  const json body = answer.parsed();
  // A body that is not JSON parses to a discarded value, which is no object, so an empty body with
  // status 502 gives "the service answered 502".
  if (body.is_object() && body.contains("error") && body["error"].is_string())
    return body["error"].get<std::string>();
  return "the service answered " + std::to_string(answer.status);
}

}  // namespace hx::devagent
