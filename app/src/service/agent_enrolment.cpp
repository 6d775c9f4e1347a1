/*
 * Reads the agent's file afresh on each call and picks text members out of its JSON. The reading
 * of the file is kept apart from the reading of its text, so the functions ending in "In" work
 * without a file. Nothing here throws on malformed JSON: it ends as a missing member.
 */
#include "service/agent_enrolment.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "service/data_folder.h"

namespace hx {

namespace {

using nlohmann::json;

// The file's text; empty when it is missing, which reads as not enrolled.
std::string agentFileText() {
  std::ifstream in(dataFolder() / "agent.json", std::ios::binary);
  if (!in)
    return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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

std::optional<std::string> agentEnrolmentIn(std::string_view fileText) {
  // With exceptions off, bad or empty text parses to a discarded value, which is no object, so
  // textMember finds nothing in it.
  const json file = json::parse(fileText, nullptr, false);
  const auto deviceId = textMember(file, "device_id");
  if (!deviceId || deviceId->empty())
    return std::nullopt;
  // {"device_id":"d1","name":7} gives "This PC", as a number is not a text.
  return textMember(file, "name").value_or("This PC");
}

std::string agentDeviceIdIn(std::string_view fileText) {
  return textMember(json::parse(fileText, nullptr, false), "device_id").value_or("");
}

std::optional<std::string> readAgentEnrolment() {
  return agentEnrolmentIn(agentFileText());
}

std::string readAgentDeviceId() {
  return agentDeviceIdIn(agentFileText());
}

}  // namespace hx
