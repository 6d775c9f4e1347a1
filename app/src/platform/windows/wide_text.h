// The program's text is UTF-8; the system's is UTF-16. Conversions between the two, and the system's
// words for an error code.
#pragma once

#include <string>
#include <string_view>

namespace hx::platform {

// Invalid sequences become U+FFFD either way, so a conversion never fails.
std::wstring wideText(std::string_view utf8);
std::string utf8Text(std::wstring_view wide);

// The system's message for the error code, without its trailing full stop and line break, or
// "error N" when the system has none. `module`: a module (HMODULE) whose own message table holds the code.
std::string systemErrorText(unsigned long code, void* module = nullptr);

}  // namespace hx::platform
