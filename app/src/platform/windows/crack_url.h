// How WinHTTP splits a URL before it fetches it: WinHttpCrackUrl, nothing decoded. The HTTPS transport
// fetches by this split, and the URL checks compare their own reading with it.
#pragma once

#include <windows.h>
// winhttp.h needs the types of windows.h first.
#include <winhttp.h>

#include <optional>
#include <string>

namespace hx::platform {

struct CrackedUrl {
  INTERNET_SCHEME scheme = INTERNET_SCHEME_HTTP;
  INTERNET_PORT port = 0;
  std::wstring host;
  std::wstring user;
  std::wstring password;
  std::wstring path;
  std::wstring extra;  // the query and the fragment, with their '?' and '#'
};

// None when WinHTTP cannot split it; GetLastError() then tells why.
std::optional<CrackedUrl> crackUrl(const std::wstring& url);

}  // namespace hx::platform
