/*
 * Serves the list of the account's other machines and the remove and power requests. Each handler
 * copies what it needs from the session under the lock, then calls the service with the lock
 * released, so a slow network does not hold up other users of the session.
 */
#include <string>

#include "bridge/general_handlers.h"
#include "bridge/reply.h"
#include "service/agent_enrolment.h"
#include "service/machine_requests.h"

namespace hx {

namespace {

using nlohmann::json;

struct SessionCopy {
  std::string token;
  std::string machineName;
};

SessionCopy copySession(const Holders& holders) {
  std::scoped_lock sessionLock(holders.session->lock);
  return {holders.session->state.token, holders.session->state.machine_name};
}

// Elements whose compared member is missing or not a text stay.
bool isThisPc(const json& machine, const char* member, const std::string& value) {
  // An element that is not an object cannot be matched, so it stays in the list too.
  if (!machine.is_object())
    return false;
  const auto found = machine.find(member);
  return found != machine.end() && found->is_string() && found->get_ref<const std::string&>() == value;
}

}  // namespace

json handleHosts(const Holders& holders) {
  const SessionCopy session = copySession(holders);
  auto machines = listMachines(session.token);
  if (!machines)
    return errorReply(machines.error());
  const std::string deviceId = readAgentDeviceId();
  // The name is compared only when this PC has no device id. With id "d1", a machine with id "d2"
  // stays listed even if it has the same name as this PC.
  const char* member = deviceId.empty() ? "name" : "deviceId";
  const std::string& value = deviceId.empty() ? session.machineName : deviceId;
  json others = json::array();
  for (auto& machine : *machines) {
    // Matching elements are dropped; the others are moved, as the fetched list is not read again.
    if (!isThisPc(machine, member, value))
      others.push_back(std::move(machine));
  }
  json reply = okReply();
  reply["machines"] = std::move(others);
  return reply;
}

json handleRemoveHost(const req::RemoveHost& request, const Holders& holders) {
  const SessionCopy session = copySession(holders);
  if (auto removed = removeMachine(session.token, request.deviceId); !removed)
    return errorReply(removed.error());
  return okReply();
}

json handlePowerHost(const req::PowerHost& request, const Holders& holders) {
  const SessionCopy session = copySession(holders);
  if (auto sent = powerMachine(session.token, request.deviceId, request.action); !sent)
    return errorReply(sent.error());
  return okReply();
}

}  // namespace hx
