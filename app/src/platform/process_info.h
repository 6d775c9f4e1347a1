#pragma once

namespace hx::platform {

// This process's id as the system shows it.
unsigned long currentProcessId();

// Names the calling thread for the system's tools (top -H, /proc, a debugger, the bench's accounting).
// Linux keeps the first 15 bytes; a system that can't name threads leaves it unnamed.
void nameThisThread(const char* name);

}  // namespace hx::platform
