// How the download area sends an installer, so that tests can see the program cope with every shape of
// body: an honest one, a wrong or missing length, one that never ends, one cut short, a slow one, one that
// stalls.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"
#include "installer_body.h"

namespace hx::devservice {

enum class DeliveryMode {
  kNormal,          // content-length and the whole body
  kDeclaredLength,  // content-length `length`, the real body: cut where it runs out, or where the length does
  kNoLength,        // chunked, no content-length
  kEndless,         // chunked fill bytes until the client hangs up
  kCutShort,        // content-length of the whole body, then `bytes` of it, then the connection closes
  kSlow,            // content-length and the whole body, at `bytes` per second
  kStall,  // content-length of the whole body, then `bytes` of it, then nothing while the client waits
};

struct Delivery {
  DeliveryMode mode = DeliveryMode::kNormal;
  std::uint64_t length = 0;
  std::uint64_t bytes = 0;
  unsigned char fill = 0;  // what an endless body is made of
};

// The "mode", "length", "bytes" and "fill" members of a control request's "installer".
Result<Delivery> parseDelivery(const nlohmann::json& installer);

// Streams the body into the response in constant memory; a stalled body waits while clientWaits says so.
void deliver(httplib::Response& response, const InstallerBody& body, const Delivery& delivery,
             std::function<bool()> clientWaits);

}  // namespace hx::devservice
