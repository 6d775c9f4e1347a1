// HTTPS calls from the stand-in agent to the development service.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace hx::devagent {

// HX_DEV_SERVICE_ORIGIN when set, else the origin built into the program.
std::string serviceOrigin();

struct Answer {
  long status = 0;  // 0: no answer
  std::string body;
  std::string failure;  // why there was no answer

  nlohmann::json parsed() const;
};

// Once, before any call.
void prepareServiceCalls();

// A POST of the JSON body, or a GET when there is none. The bearer, when given, goes in the
// Authorization header.
Answer callService(const std::string& path, const std::optional<nlohmann::json>& body,
                   const std::string& bearer = "");

// The service's "error" text, or the status it answered with.
std::string errorText(const Answer& answer);

}  // namespace hx::devagent
