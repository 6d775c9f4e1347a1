/*
 * Recognises one exact JSON message and answers false to every other text.
 */
#include <nlohmann/json.hpp>

#include "shell/local_ui.h"

namespace hx {

bool isUiReadyMessage(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which is not an object.
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object() || value.size() != 1)
    return false;
  const auto command = value.find("cmd");
  return command != value.end() && command->is_string() &&
         command->get_ref<const std::string&>() == "uiReady";
}

}  // namespace hx
