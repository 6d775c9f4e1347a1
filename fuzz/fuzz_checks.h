// What the fuzz targets share: a broken invariant aborts, so libFuzzer keeps the input that broke it, and
// one marker that the targets and their dictionaries put where a secret or other outside text goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline void require(bool condition) {
  if (!condition)
    std::abort();
}

// Eight bytes that no message of the program holds, valid inside a JSON string as they stand.
inline constexpr std::string_view kMarker = "Qm7#zK2!";

inline bool showsMarker(std::string_view message) {
  return message.find(kMarker) != std::string_view::npos;
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
