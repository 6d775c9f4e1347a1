// The tray's menu as data: fixed items, and the Connect to submenu built from the account's machines.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_event.h"

namespace hx {

inline constexpr std::string_view kTrayTooltip = "Halvex";
inline constexpr std::string_view kOpenItemId = "open-halvex";
inline constexpr std::string_view kOpenItemText = "Open Halvex";
inline constexpr std::string_view kConnectToText = "Connect to";
inline constexpr std::string_view kQuitItemId = "quit-halvex";
inline constexpr std::string_view kQuitItemText = "Quit Halvex";

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  bool operator==(const TrayMenuItem&) const = default;
};

// A machine item currently in the Connect to submenu.
struct MachineItem {
  std::string itemId;
  std::string deviceId;
};

// The machines of a "/api/machines" answer, in order, without this PC. Elements without a text "deviceId"
// are skipped; a missing name reads "PC" and a missing online state reads offline. No "machines" array: none.
std::vector<MachineEntry> machineEntriesFromAnswer(const nlohmann::json& answer,
                                                   std::string_view thisDeviceId);

// The Connect to submenu's content. Item ids are never reused within a process, so an activation of an item
// that a newer list has replaced matches nothing.
class ConnectSubmenu {
 public:
  struct Content {
    std::vector<TrayMenuItem> items;
    bool enabled = false;  // only while the last list had at least one entry
  };

  // Replaces the whole content with one item per machine.
  Content rebuild(const std::vector<MachineEntry>& machines);

  // The machine whose item has this id, if it is in the current content.
  const MachineItem* find(std::string_view itemId) const;

 private:
  std::vector<MachineItem> items_;
  std::uint64_t nextId_ = 1;
};

}  // namespace hx
