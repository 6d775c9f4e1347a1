// Letter case of ASCII text, as URL hosts and HTTP header names compare it; other bytes are left alone.
#pragma once

#include <algorithm>
#include <string>

namespace hx {

inline std::string asciiLowercase(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

}  // namespace hx
