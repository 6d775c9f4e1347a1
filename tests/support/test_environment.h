// This process's environment, which the programs a test starts inherit, set the same way on both systems.
#pragma once

#include <stdlib.h>

#include <string>

namespace hx::testing_support {

inline void setVariable(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

// On Windows a variable set to nothing is removed.
inline void unsetVariable(const std::string& name) {
#ifdef _WIN32
  _putenv_s(name.c_str(), "");
#else
  unsetenv(name.c_str());
#endif
}

}  // namespace hx::testing_support
