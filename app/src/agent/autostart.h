// Start at login: the program registers itself to start, with no arguments, when the user logs in.
#pragma once

namespace hx {

// True when the login entry exists, whatever it holds; read afresh every time.
bool queryAutostart();

// Writes (on) or removes (off) the entry. The outcome is not reported: callers query again.
void applyAutostart(bool on);

}  // namespace hx
