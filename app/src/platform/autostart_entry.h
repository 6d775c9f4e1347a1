// The per-user entry that starts a program when the user logs in.
#pragma once

#include <string>

namespace hx::platform {

// Whether the entry exists, whatever it holds.
bool autostartEntryExists();

// Writes the entry so that it starts the executable at the path with no arguments, replacing any entry.
// Best effort: a failure leaves the previous entry (or none), which the next query shows.
void writeAutostartEntry(const std::string& executablePath);

// Removes the entry; a missing entry or a failure is ignored.
void removeAutostartEntry();

}  // namespace hx::platform
