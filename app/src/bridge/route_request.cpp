/*
 * Picks a queue by the "cmd" of a request text, then moves the text there unchanged.
 */
#include "bridge/route_request.h"

#include <nlohmann/json.hpp>

namespace hx {

namespace {
bool isLocalControl(const std::string& requestText) {
  const auto value = nlohmann::json::parse(requestText, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object())
    return false;
  const auto command = value.find("cmd");
  if (command == value.end() || !command->is_string())
    return false;
  const auto& name = command->get_ref<const std::string&>();
  return name == "stopMayday" || name == "respondMayday" || name == "endMaydayNow";
}
}  // namespace

void routeRequest(const RequestQueueSenders& queues, std::string requestText) {
  // Bound by reference: copying a Sender would lock the channel twice, to count the copy in and
  // out.
  const RequestSender& queue = isLocalControl(requestText) ? queues.localControl : queues.general;
  (void)queue.send(std::move(requestText));
}

}  // namespace hx
