// The line protocol of halvex-bridge from a test's side: requests written one per line, replies read back.
#pragma once

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace hx::testing_support {

inline std::string requestLines(const std::vector<nlohmann::json>& requests) {
  std::string text;
  for (const auto& request : requests)
    text += request.dump() + "\n";
  return text;
}

inline std::vector<nlohmann::json> replyLines(const std::string& text) {
  std::vector<nlohmann::json> replies;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    replies.push_back(nlohmann::json::parse(line));
  return replies;
}

}  // namespace hx::testing_support
