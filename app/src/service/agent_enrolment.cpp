#include "service/agent_enrolment.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "service/data_folder.h"

namespace hx {

namespace {

using nlohmann::json;

json readAgentFile() {
  std::ifstream in(dataFolder() / "agent.json", std::ios::binary);
  if (!in)
    return json(nullptr);
  std::ostringstream text;
  text << in.rdbuf();
  return json::parse(text.str(), nullptr, false);
}

std::optional<std::string> textMember(const json& file, const char* name) {
  if (!file.is_object())
    return std::nullopt;
  const auto member = file.find(name);
  if (member == file.end() || !member->is_string())
    return std::nullopt;
  return member->get<std::string>();
}

}  // namespace

std::optional<std::string> readAgentEnrolment() {
  const json file = readAgentFile();
  const auto deviceId = textMember(file, "device_id");
  if (!deviceId || deviceId->empty())
    return std::nullopt;
  return textMember(file, "name").value_or("This PC");
}

std::string readAgentDeviceId() {
  return textMember(readAgentFile(), "device_id").value_or("");
}

}  // namespace hx
