// Finding a test's processes by their environment, for tests of processes that outlive their parent or are
// meant to be gone (Linux, through /proc).
#pragma once

#include <string>
#include <vector>

namespace hx::testing_support {

// The running processes whose environment holds the entry ("NAME=value"); zombies hold none.
std::vector<int> processesWithEnvironmentEntry(const std::string& entry);

}  // namespace hx::testing_support
