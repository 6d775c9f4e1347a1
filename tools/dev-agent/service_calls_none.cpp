// The Windows build of the stand-in has no HTTPS client (Debian packages no libcurl for mingw-w64): only
// modes and scenarios that need no service work there.
#include "service_calls.h"

namespace hx::devagent {

void prepareServiceCalls() {}

Answer callService(const std::string&, const std::optional<nlohmann::json>&, const std::string&) {
  return Answer{.status = 0, .body = "", .failure = "this build of the stand-in agent has no HTTPS client"};
}

}  // namespace hx::devagent
