// The result of a fallible operation: its value, or the message the user sees when it failed.
#pragma once

#include <expected>
#include <string>

namespace hx {

template <class T>
using Result = std::expected<T, std::string>;

// For operations that produce nothing but may fail.
using Outcome = std::expected<void, std::string>;

inline std::unexpected<std::string> failure(std::string message) {
  return std::unexpected(std::move(message));
}

}  // namespace hx
