/*
 * Turns the service's machine list into submenu items and leads a clicked item back to its device.
 * The answer is first filtered into plain entries; rebuild then gives each entry a fresh id and
 * remembers its device for find.
 */
#include "shell/tray_menu.h"

namespace hx {

std::vector<MachineEntry> machineEntriesFromAnswer(const nlohmann::json& answer,
                                                   std::string_view thisDeviceId) {
  std::vector<MachineEntry> entries;
  if (!answer.is_object())
    return entries;
  const auto machines = answer.find("machines");
  if (machines == answer.end() || !machines->is_array())
    return entries;
  for (const auto& element : *machines) {
    if (!element.is_object())
      continue;
    const auto deviceId = element.find("deviceId");
    if (deviceId == element.end() || !deviceId->is_string())
      continue;
    const auto& id = deviceId->get_ref<const std::string&>();
    // An empty own id means this PC is unknown, so nothing is left out on its account.
    if (!thisDeviceId.empty() && id == thisDeviceId)
      continue;
    // A value of the wrong type counts as missing: "online": "true" is text and reads offline.
    const auto name = element.find("name");
    const auto online = element.find("online");
    entries.push_back(
        MachineEntry{id, name != element.end() && name->is_string() ? name->get<std::string>() : "PC",
                     online != element.end() && online->is_boolean() && online->get<bool>()});
  }
  return entries;
}

ConnectSubmenu::Content ConnectSubmenu::rebuild(const std::vector<MachineEntry>& machines) {
  items_.clear();
  Content content;
  for (const auto& machine : machines) {
    // The counter runs on across rebuilds: two lists of two machines give machine-1 and machine-2,
    // then machine-3 and machine-4, even for the same devices.
    std::string itemId = "machine-" + std::to_string(nextId_++);
    content.items.push_back(
        TrayMenuItem{itemId, machine.online ? machine.name : machine.name + " (offline)", machine.online});
    items_.push_back(MachineItem{std::move(itemId), machine.deviceId});
  }
  content.enabled = !machines.empty();
  return content;
}

// The pointer leads into items_ and is valid only until the next rebuild.
const MachineItem* ConnectSubmenu::find(std::string_view itemId) const {
  for (const auto& item : items_)
    if (item.itemId == itemId)
      return &item;
  return nullptr;
}

}  // namespace hx
