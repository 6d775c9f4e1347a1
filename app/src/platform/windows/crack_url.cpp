/*
 * Lets WinHTTP locate the parts of a URL, then copies each into a string that outlives the
 * caller's text.
 */
#include "platform/windows/crack_url.h"

namespace hx::platform {

namespace {

// The pieces point into the middle of the URL with no terminator of their own, so the length must
// bound the copy.
std::wstring piece(const wchar_t* text, DWORD length) {
  return text == nullptr ? std::wstring() : std::wstring(text, length);
}

}  // namespace

std::optional<CrackedUrl> crackUrl(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // A null pointer with a nonzero length asks for a pointer into url; a length left at zero would
  // leave that part out.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUserNameLength = static_cast<DWORD>(-1);
  parts.dwPasswordLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    return std::nullopt;
  return CrackedUrl{.scheme = parts.nScheme,
                    .port = parts.nPort,
                    .host = piece(parts.lpszHostName, parts.dwHostNameLength),
                    .user = piece(parts.lpszUserName, parts.dwUserNameLength),
                    .password = piece(parts.lpszPassword, parts.dwPasswordLength),
                    .path = piece(parts.lpszUrlPath, parts.dwUrlPathLength),
                    .extra = piece(parts.lpszExtraInfo, parts.dwExtraInfoLength)};
}

}  // namespace hx::platform
