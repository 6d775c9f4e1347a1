#include "bridge/reply.h"

namespace hx {

using nlohmann::json;

json errorReply(std::string_view message) {
  return json{{"ok", false}, {"error", message}};
}

json okReply() {
  return json{{"ok", true}};
}

std::uint64_t requestId(std::string_view requestText) {
  const json value = json::parse(requestText, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object())
    return 0;
  const auto id = value.find("id");
  if (id == value.end() || !id->is_number_unsigned())
    return 0;
  return id->get<std::uint64_t>();
}

std::string serializeReply(const json& reply) {
  return reply.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

std::string replyDeliveryScript(std::string_view replyText) {
  std::string literal;
  try {
    literal = json(std::string(replyText)).dump();
  } catch (const json::exception&) {
    // Only text that is not valid UTF-8 fails; the page then gets an empty string and its own
    // time limit reports the lost reply.
    literal = "\"\"";
  }
  return "window.__hxReply&&window.__hxReply(" + literal + ")";
}

}  // namespace hx
