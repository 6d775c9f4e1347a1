// The page compiled into the program, with this platform's wording already in place.
#pragma once

#include <string_view>

namespace hx {

std::string_view embeddedPage();

}  // namespace hx
