/*
 * Converts text by calling the system twice: once to learn the length, once to fill a string of
 * exactly that size. Lengths are passed explicitly, so no terminator is counted and embedded nulls
 * survive.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

namespace hx::platform {

std::wstring wideText(std::string_view utf8) {
  // The system call treats a length of 0 as an error, so empty text is answered first.
  if (utf8.empty())
    return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string utf8Text(std::wstring_view wide) {
  if (wide.empty())
    return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                      nullptr);
  return utf8;
}

std::string systemErrorText(unsigned long code, void* module) {
  wchar_t* message = nullptr;
  const DWORD source = module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  // With ALLOCATE_BUFFER the system stores a buffer of its own in message, to be released with
  // LocalFree. IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are
  // given.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      module, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = length > 0 ? utf8Text(std::wstring_view(message, length)) : std::string();
  if (message != nullptr)
    LocalFree(message);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace hx::platform
