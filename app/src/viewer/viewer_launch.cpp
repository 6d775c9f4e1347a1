#include "viewer/viewer_launch.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "build_settings.h"
#include "common/json_literal.h"
#include "platform/child_process.h"

namespace hx {

namespace {

// A JSON number for a finite value, else null, as the JSON writer cannot write infinities or NaN.
nlohmann::json finiteOrNull(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

std::string viewerUrlFor(std::string_view target) {
  // Percent-encoded as one query value: a device id or a six-digit code is unchanged by it, and a target
  // holding '&', '#' or '%' still reaches the viewer page whole instead of turning into other parameters
  // or a fragment.
  std::string url = std::string(settings::kServiceOrigin) + "/viewer.html?target=";
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0x0F];
    }
  }
  return url;
}

std::string viewerHandOffText(const ViewerCredential& credential) {
  // Written by hand because the members go out in this order, not in the writer's sorted one.
  return "{\"ticket\":" + jsonStringLiteral(credential.ticket) +
         ",\"deviceId\":" + jsonStringLiteral(credential.deviceId) +
         ",\"refreshId\":" + jsonStringLiteral(credential.refreshId) +
         ",\"refreshToken\":" + jsonStringLiteral(credential.refreshToken) +
         ",\"refreshExpiresAt\":" + finiteOrNull(credential.refreshExpiresAt).dump() + "}";
}

Outcome launchViewerProcess(std::string_view url, std::string_view titleSuffix,
                            const ViewerCredential& credential) {
  const auto program = platform::ownExecutablePath();
  if (!program)
    return failure(program.error());
  auto child = platform::startProcess(
      {.program = *program,
       .arguments = {"--viewer", std::string(url), "--title", std::string(titleSuffix)},
       .environmentAdditions = {},
       .pipeInput = true});
  if (!child)
    return failure("couldn't open the session window: " + child.error());
  if (!child->input.isOpen()) {
    child->kill();
    (void)child->wait();
    return failure("couldn't create a private session-ticket channel");
  }
  if (auto written = child->input.writeAll(viewerHandOffText(credential)); !written) {
    child->kill();
    (void)child->wait();
    return failure("couldn't pass the private session ticket: " + written.error());
  }
  // Closing the pipe tells the viewer that the text is complete; the viewer then lives on by itself. A
  // thread of its own waits for it only so that an ended viewer leaves no zombie behind.
  child->input.close();
  try {
    std::thread([viewer = std::move(*child)]() mutable { (void)viewer.wait(); }).detach();
  } catch (const std::system_error&) {
    // Without the thread the ended viewer lingers as a zombie until this program ends; it still works.
  }
  return {};
}

Outcome openViewerFor(std::string_view token, std::string_view target, std::string_view titleSuffix) {
  auto credential = requestViewerCredential(token, target);
  if (!credential)
    return failure(credential.error());
  return launchViewerProcess(viewerUrlFor(target), titleSuffix, *credential);
}

}  // namespace hx
