// How deep JSON from outside may nest. Copying a value and writing it out recurse once per level, so text
// nested deeper than anything the page or the service sends is refused while it is read, before any of it
// is copied or written: a reply nested 100,000 deep would otherwise overflow the stack as it is written out.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace hx {

inline constexpr int kMaxJsonNesting = 512;

// Thrown by refuseDeepNesting; its text says what happened, never what the JSON holds.
struct JsonTooDeep : std::runtime_error {
  JsonTooDeep() : std::runtime_error("nested deeper than " + std::to_string(kMaxJsonNesting) + " levels") {}
};

// For nlohmann::json::parse's callback: throws JsonTooDeep as an object or array opens past the limit.
inline bool refuseDeepNesting(int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
  const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                     event == nlohmann::json::parse_event_t::array_start;
  if (opens && depth >= kMaxJsonNesting)
    throw JsonTooDeep();
  return true;
}

}  // namespace hx
