// A top-level window that hosts one web view, as the shell needs it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/desktop_app.h"

namespace hx::platform {

// Bare pixels: rows top to bottom, 4 bytes per pixel (red, green, blue, straight alpha).
struct RgbaImage {
  std::span<const std::uint8_t> pixels;
  int width = 0;
  int height = 0;
};

// A request of the program's private URL scheme, and the answer to it.
struct SchemeRequest {
  std::string method;
  std::string uri;
};
struct SchemeResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
};

// The operations the event loop uses; all on the event-loop thread.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Visible, then brought to the foreground. The activation token, when whoever asked for the window handed
  // one over (a notification), lets the compositor give it the focus; without one the window still comes
  // forward.
  virtual void showWindow(std::string_view activationToken = {}) = 0;
  // Visible, not minimised, and holding the focus: the user can see what it shows.
  virtual bool inForeground() const = 0;
  virtual void hideWindow() = 0;
  // For desktops without a tray, where a hidden window could not be brought back.
  virtual void minimiseWindow() = 0;
  virtual void setWindowTitle(std::string_view title) = 0;
  // Runs a script in the page; the outcome is ignored.
  virtual void evaluateScript(std::string_view script) = 0;
};

struct WindowOptions {
  std::string title;
  RgbaImage icon;  // none when its pixels are empty
  int width = 0;   // inner size in logical pixels
  int height = 0;
  std::optional<std::pair<int, int>> minimumSize;
  // The close button: the window stays; the handler decides what happens.
  std::function<void()> onCloseRequest;
  // The application the window belongs to, as the desktop's shell sees it; may be null.
  DesktopApp* desktopApp = nullptr;
};

struct WebViewOptions {
  std::filesystem::path profileFolder;  // created by the engine when needed
  std::string scheme;                   // the private scheme, answered synchronously by `serve`; may be empty
  std::function<SchemeResponse(const SchemeRequest&)> serve;
  std::string startUrl;
  std::uint32_t backgroundRgba = 0x000000ff;
  // Run at the start of every document of the top frame, before the document's own scripts; may be empty.
  std::string initScript;
  // Whether the engine composites the page's layers with OpenGL. A page of text and a few pictures draws
  // with less work on the CPU alone; and without a GPU the engine composites on a software OpenGL, which
  // kept a quarter of a core busy redrawing a countdown once a second.
  bool glCompositing = true;
  // Development builds only: a CA (PEM file) whose certificates are accepted too, for the start URL's host.
  std::filesystem::path extraTrustedCaFile;
  // Every navigation after the first load is asked; new windows and every permission a page asks for
  // (camera, location, notifications, clipboard reads, pointer lock) are always refused.
  std::function<bool(std::string_view url)> allowNavigation;
  // Start and end of every page load, with the URL; may be empty.
  std::function<void(bool finished, std::string_view url)> onPageLoad;
  // A message from window.ipc.postMessage, with the URL of the document that posted it. Without a handler
  // the page gets no window.ipc at all.
  std::function<void(std::string text, std::string_view senderUrl)> onIpcMessage;
  // Test builds only: WebKitWebDriver may drive this view, and onAutomationClose runs when the driver
  // closes it. Ignored unless the platform layer was built with HALVEX_TEST_AUTOMATION.
  bool allowAutomation = false;
  std::function<void()> onAutomationClose;
};

class WebWindow : public WindowControl {
 public:
  // Builds the web view inside the window and starts loading the start URL. Once only.
  virtual Outcome buildWebView(const WebViewOptions& options) = 0;
  // Asks the window to close as its title bar's close button does (the request reaches onCloseRequest).
  virtual void requestClose() = 0;
};

// Switches off the ways the environment can open the web engine to other processes (the remote inspector
// the engine starts when its variables are set), so that no local program can inspect or script the page.
// Call first thing in main, before any thread starts. Test builds that let WebKitWebDriver drive a view
// skip it: the driver reaches the view through that same inspector.
void closeEngineToOtherProcesses();

// Creates the window, visible. Needs the event loop (the window library) to exist on this thread.
Result<std::unique_ptr<WebWindow>> createWebWindow(const WindowOptions& options);

}  // namespace hx::platform
