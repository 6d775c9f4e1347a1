// libgcrypt is set up once per process, by the program and not by a library: the keyring library uses it
// too, and takes the program's set-up when it finds one finished.
#pragma once

namespace hx {

// The program's set-up: call it first in main, before any thread starts and before the keyring library
// is used, which would otherwise set libgcrypt up itself on whichever thread opens a keyring session.
// Later calls, from any thread, only answer; false when the library is older than needed.
bool gcryptReady();

}  // namespace hx
