// Telling a running process apart from a later one that was given the same id, so that a record left by a
// process that has ended is not mistaken for one that another running instance still keeps.
#pragma once

#include <optional>
#include <string>

namespace hx::platform {

// A text that stays the same for the whole life of the process with this id and differs for any process
// that gets the id later (after the first has ended, or after a restart of the system); none when no
// process has the id now.
std::optional<std::string> processStartMark(unsigned long processId);

}  // namespace hx::platform
