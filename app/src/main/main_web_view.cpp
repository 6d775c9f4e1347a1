/*
 * Fills in the options for a web view on the local UI, whose page requests and navigation checks
 * both go through callbacks. With default seams these are the plain local UI functions; a seam
 * swaps in a lambda that holds its own copy of the seam's value, so `seams` need not outlive the
 * call.
 */
#include "main/main_web_view.h"

#include "shell/local_ui.h"

namespace hx {

platform::WebViewOptions localUiWebView(const std::filesystem::path& profileFolder, const ShellSeams& seams,
                                        std::function<void(std::string, std::string_view)> onIpcMessage) {
  platform::WebViewOptions options;
  options.profileFolder = profileFolder;
  options.scheme = "halvex";
  if (seams.page)
    options.serve = [page = *seams.page](const LocalUiRequest& request) {
      return serveLocalUiPage(request, page);
    };
  else
    options.serve = serveLocalUi;
  options.startUrl = std::string(kLocalUiStartUrl);
  options.backgroundRgba = 0x090806ff;  // the page's own background, so no white flash before it paints
  options.glCompositing = seams.glCompositing;
  // The extra URL widens the usual policy and must match as a whole string.
  if (seams.alsoAllowNavigationTo)
    options.allowNavigation = [extra = *seams.alsoAllowNavigationTo](std::string_view url) {
      return isLocalUiDocument(url) || url == extra;
    };
  else
    options.allowNavigation = isLocalUiDocument;
  options.onIpcMessage = std::move(onIpcMessage);
  options.allowAutomation = seams.allowAutomation;
  return options;
}

}  // namespace hx
