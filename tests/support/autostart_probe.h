// Looking at the start-at-login entry from outside the program, as the system itself holds it.
#pragma once

#include <optional>
#include <string>

namespace hx::testing_support {

// The command the entry holds, as written (the Exec= value on Linux, the Run value's data on Windows);
// none without an entry.
std::optional<std::string> registeredAutostartCommand();

// Makes an entry by other means than the program, holding the text as its command.
void registerAutostartByHand(const std::string& command);

}  // namespace hx::testing_support
