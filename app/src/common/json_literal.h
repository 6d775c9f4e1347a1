// A text as a JSON string literal, quotes included, for building scripts and hand-off texts by hand.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace hx {

// Broken UTF-8 becomes replacement characters instead of failing.
inline std::string jsonStringLiteral(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace hx
