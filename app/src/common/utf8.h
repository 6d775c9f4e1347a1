// Whether bytes from outside (the agent, the support process) are well-formed UTF-8.
#pragma once

#include <string_view>

namespace hx {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace hx
