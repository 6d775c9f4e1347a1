#pragma once

namespace hx::platform {

// This process's id as the system shows it.
unsigned long currentProcessId();

}  // namespace hx::platform
