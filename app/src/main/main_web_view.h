// The options shared by the main and the smoke web views: the private scheme, the start URL, the
// background and the navigation policy.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "main/shell_seams.h"
#include "platform/web_window.h"

namespace hx {

platform::WebViewOptions localUiWebView(const std::filesystem::path& profileFolder, const ShellSeams& seams,
                                        std::function<void(std::string, std::string_view)> onIpcMessage);

}  // namespace hx
