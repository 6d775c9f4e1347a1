// The per-user entry that starts a program when the user logs in.
#pragma once

#include <optional>
#include <string>

namespace hx::platform {

// Where the entry lives, in the user's configuration folder; none when the system names no such folder.
std::optional<std::string> autostartEntryPath();

// Whether the entry exists, whatever it holds.
bool autostartEntryExists();

// Writes the entry so that it starts the executable at the path with no arguments, replacing any entry.
// Best effort: a failure leaves the previous entry (or none), which the next query shows.
void writeAutostartEntry(const std::string& executablePath);

// Removes the entry; a missing entry or a failure is ignored.
void removeAutostartEntry();

}  // namespace hx::platform
