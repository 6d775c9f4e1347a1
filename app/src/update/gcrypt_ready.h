// libgcrypt must be told once, before any other call, that the program is ready to use it.
#pragma once

namespace hx {

// Safe to call from any thread, any number of times; false when the library is older than needed.
bool gcryptReady();

}  // namespace hx
