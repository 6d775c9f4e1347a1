/*
 * Loads the JSON object that scripts a test run from the file an environment variable names, and
 * turns hex text into raw bytes; bad input is reported through the return value, not by an
 * exception.
 */
#include "scenario_file.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

namespace hx::devagent {

using nlohmann::json;

Result<json> readScenario() {
  const char* path = std::getenv("HX_DEV_AGENT_SCENARIO");
  if (path == nullptr || *path == '\0')
    return json::object();
  std::ifstream file(path);
  if (!file)
    return failure(std::string("can't read the scenario file ") + path);
  json value = json::parse(file, nullptr, false);
  if (!value.is_object())
    return failure(std::string("the scenario file ") + path + " does not hold a JSON object");
  return value;
}

std::optional<std::string> bytesFromHex(std::string_view hex) {
  if (hex.size() % 2 != 0)
    return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // from_chars stops at the first non-hex character without an error, so "4g" would pass as 4;
    // only the end pointer shows that both digits were used.
    if (error != std::errc() || end != hex.data() + i + 2)
      return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

}  // namespace hx::devagent
