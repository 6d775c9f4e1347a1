#include "common/strict_json.h"

#include <unordered_set>
#include <vector>

#include "common/json_nesting.h"

namespace hx {

std::expected<nlohmann::json, JsonTextError> parseJsonText(std::string_view text) {
  using nlohmann::json;
  // The reader skips a UTF-8 byte-order mark at the start, which is not white space: the text is refused
  // where the mark stands.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(JsonTextError{JsonTextError::Kind::Syntax, "invalid JSON at byte 1"});
  std::vector<std::unordered_set<std::string>> openObjects;
  bool repeated = false;
  const json::parser_callback_t watchKeys = [&](int depth, json::parse_event_t event, json& parsed) {
    refuseDeepNesting(depth, event, parsed);
    if (event == json::parse_event_t::object_start)
      openObjects.emplace_back();
    else if (event == json::parse_event_t::object_end)
      openObjects.pop_back();
    else if (event == json::parse_event_t::key &&
             !openObjects.back().insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  try {
    json value = json::parse(text, watchKeys);
    if (repeated)
      return std::unexpected(JsonTextError{JsonTextError::Kind::RepeatedMember, "a member is given twice"});
    return value;
  } catch (const json::parse_error& error) {
    return std::unexpected(
        JsonTextError{JsonTextError::Kind::Syntax, "invalid JSON at byte " + std::to_string(error.byte)});
  } catch (const JsonTooDeep& error) {
    return std::unexpected(JsonTextError{JsonTextError::Kind::Syntax, error.what()});
  } catch (const json::out_of_range&) {
    // A number beyond the range of a double (1e400): the reader throws this instead of a parse error, and
    // its own description quotes the number.
    return std::unexpected(
        JsonTextError{JsonTextError::Kind::Syntax, "a number in the JSON is out of range"});
  }
}

}  // namespace hx
