#include <windows.h>
// ShellExecuteW is declared here, after windows.h.
#include <shellapi.h>

#include <string>

#include "platform/open_uri.h"
#include "platform/windows/launch_hidden.h"
#include "platform/windows/wide_text.h"

namespace hx::platform {

// The shell answers with a number: above 32 it started something, otherwise the number is the error.
Outcome openUriWithDefaultHandler(std::string_view uri) {
  const std::wstring target = wideText(uri);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32)
    return {};
  return failure("Windows shell error " + std::to_string(result));
}

std::string homePageOpenFailure(std::string_view failure) {
  return "couldn't open the Halvex home page (" + std::string(failure) + ")";
}

Outcome startBrowserAt(std::string_view address) {
  return launchHiddenDetached(windowsFolderProgram("explorer.exe"), {std::string(address)});
}

}  // namespace hx::platform
