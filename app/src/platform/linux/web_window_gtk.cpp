// The window and its web view on GTK 3 and WebKitGTK 4.1.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/desktop_app_gtk.h"
#include "platform/web_window.h"

namespace hx::platform {

namespace {

// The page's window.ipc.postMessage hands the text to a listener in a script world of our own, which the
// page's scripts cannot reach; that listener adds the URL of the document it runs in. So the URL that
// comes with a message is the sending document's own, whatever the page's scripts do.
constexpr const char* kIpcWorld = "halvex-ipc";
constexpr const char* kPageWorldScript = R"JS((function () {
  var post = function (text) {
    document.dispatchEvent(new CustomEvent('halvex-ipc-message', { detail: String(text) }));
  };
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: post }), writable: false, configurable: false, enumerable: false
  });
})();)JS";
constexpr const char* kIpcWorldScript =
    R"JS(document.addEventListener('halvex-ipc-message', function (event) {
  if (typeof event.detail === 'string')
    window.webkit.messageHandlers.ipc.postMessage([String(location.href), event.detail]);
}, true);)JS";

GdkPixbuf* pixbufFrom(const RgbaImage& image) {
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                                image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// A Wayland client cannot raise itself. With an activation token from whoever asked (a notification
// service that hands one over), the next present passes it to the compositor, which then gives the window
// the focus. Without one, a compositor such as GNOME Shell only marks the window as wanting attention; a
// window mapped anew gets the focus, so a visible window that lacks it is unmapped before it is shown.
void prepareToComeForward(GtkWindow* window, std::string_view activationToken) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!GDK_IS_WAYLAND_DISPLAY(display))
    return;
  if (!activationToken.empty())
    gdk_wayland_display_set_startup_notification_id(display, std::string(activationToken).c_str());
  else if (gtk_widget_get_visible(GTK_WIDGET(window)) && !gtk_window_is_active(window))
    gtk_widget_hide(GTK_WIDGET(window));
#else
  (void)window;
  (void)activationToken;
#endif
}

bool onWayland(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
  (void)window;
  return false;
#endif
}

std::string reasonFor(int status) {
  const char* phrase = soup_status_get_phrase(static_cast<guint>(status));
  return phrase != nullptr ? phrase : "";
}

class GtkWebWindow final : public WebWindow {
 public:
  explicit GtkWebWindow(const WindowOptions& options) : onCloseRequest_(options.onCloseRequest) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, options.title.c_str());
    gtk_window_set_default_size(window_, options.width, options.height);
    if (options.minimumSize) {
      GdkGeometry hints{};
      hints.min_width = options.minimumSize->first;
      hints.min_height = options.minimumSize->second;
      gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (!options.icon.pixels.empty()) {
      GdkPixbuf* icon = pixbufFrom(options.icon);
      gtk_window_set_icon(window_, icon);
      g_object_unref(icon);
    }
    // Before the window is shown: the compositor learns which application it belongs to when it is realised.
    if (GtkApplication* app = registeredGtkApplication(options.desktopApp))
      gtk_window_set_application(window_, app);
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       auto* window = static_cast<GtkWebWindow*>(self);
                       if (window->onCloseRequest_)
                         window->onCloseRequest_();
                       return TRUE;  // the window is never destroyed by its close button
                     }),
                     this);
    // The compositor's "activated" state comes as the focused state.
    g_signal_connect(window_, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
                       if ((event->changed_mask & GDK_WINDOW_STATE_FOCUSED) != 0)
                         static_cast<GtkWebWindow*>(self)->focusChanged(
                             (event->new_window_state & GDK_WINDOW_STATE_FOCUSED) != 0);
                       return FALSE;
                     }),
                     this);
    gtk_widget_show(GTK_WIDGET(window_));
  }

  ~GtkWebWindow() override {
    if (webView_ != nullptr)
      g_signal_handlers_disconnect_by_data(webView_, this);
    if (contentManager_ != nullptr) {
      g_signal_handlers_disconnect_by_data(contentManager_, this);
      g_object_unref(contentManager_);
    }
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
  }

  void showWindow(std::string_view activationToken) override {
    prepareToComeForward(window_, activationToken);
    gtk_widget_show(GTK_WIDGET(window_));
    bringViewBack();
    gtk_window_present(window_);
  }
  bool inForeground() const override {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
    const bool minimised =
        surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return gtk_widget_get_visible(GTK_WIDGET(window_)) && gtk_window_is_active(window_) && !minimised;
  }
  void hideWindow() override { gtk_widget_hide(GTK_WIDGET(window_)); }
  void requestClose() override { gtk_window_close(window_); }
  // A minimised window stays mapped on Wayland, and the compositor never says that it minimised or
  // restored it, so the engine would go on counting the page as seen and run its timers. The focus that
  // leaves right after the minimise is taken as its sign: the view is put away until the focus comes back,
  // which restoring the window gives. A compositor that ignores the minimise keeps the focus, and the view
  // stays. (X11 unmaps a minimised window, and the engine sees that by itself.)
  void minimiseWindow() override {
    gtk_window_iconify(window_);
    if (onWayland(window_))
      minimisedAt_ = g_get_monotonic_time();
  }
  void setWindowTitle(std::string_view title) override {
    gtk_window_set_title(window_, std::string(title).c_str());
  }
  void evaluateScript(std::string_view script) override {
    if (webView_ == nullptr)
      return;
    webkit_web_view_evaluate_javascript(webView_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  Outcome buildWebView(const WebViewOptions& options) override {
    if (webView_ != nullptr)
      return failure("the web view is already built");
    // The engine creates the profile lazily and would fail later and quietly; an unusable folder must
    // surface now, as a build failure.
    if (g_mkdir_with_parents(options.profileFolder.c_str(), 0700) != 0)
      return failure("couldn't create the web view profile " + options.profileFolder.string() + ": " +
                     std::strerror(errno));
    view_ = options;

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options.profileFolder.c_str(), "base-cache-directory",
        (options.profileFolder / "cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Neither view saves files: a download that the page still manages to start is cancelled before it
    // has a destination, so nothing is written.
    g_signal_connect(context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                       webkit_download_cancel(download);
                     }),
                     nullptr);
    if (!options.scheme.empty())
      webkit_web_context_register_uri_scheme(context, options.scheme.c_str(), &GtkWebWindow::serveScheme,
                                             this, nullptr);
    bool automated = false;
#ifdef HALVEX_TEST_AUTOMATION
    automated = options.allowAutomation;
    if (automated) {
      // Without this a WebDriver session waits for ever; the driver then asks for a view to drive, and
      // gets this one.
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&GtkWebWindow::automationStarted), this);
    }
#endif

    contentManager_ = webkit_user_content_manager_new();
    if (options.onIpcMessage)
      addIpcBridge();
    if (!options.initScript.empty()) {
      WebKitUserScript* script =
          webkit_user_script_new(options.initScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(contentManager_, script);
      webkit_user_script_unref(script);
    }

    webView_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", contentManager_,
                     "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
    g_object_unref(context);
#ifdef HALVEX_TEST_AUTOMATION
    if (automated)
      g_signal_connect(webView_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         auto* window = static_cast<GtkWebWindow*>(self);
                         if (window->view_.onAutomationClose)
                           window->view_.onAutomationClose();
                       }),
                       this);
#endif

    WebKitSettings* settings = webkit_web_view_get_settings(webView_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (!options.glCompositing)
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    const GdkRGBA background{
        ((options.backgroundRgba >> 24) & 0xff) / 255.0, ((options.backgroundRgba >> 16) & 0xff) / 255.0,
        ((options.backgroundRgba >> 8) & 0xff) / 255.0, (options.backgroundRgba & 0xff) / 255.0};
    webkit_web_view_set_background_color(webView_, &background);

    g_signal_connect(webView_, "decide-policy", G_CALLBACK(&GtkWebWindow::decidePolicy), this);
    g_signal_connect(
        webView_, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
        this);
    // Neither the local page nor the viewer page is given anything a page must ask for (camera, microphone,
    // location, notifications, clipboard reads, pointer lock, ...). Left unhandled, the engine decides per
    // kind, and it grants pointer lock.
    g_signal_connect(webView_, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                       webkit_permission_request_deny(request);
                       return TRUE;
                     }),
                     this);
    if (options.onPageLoad)
      g_signal_connect(webView_, "load-changed", G_CALLBACK(&GtkWebWindow::loadChanged), this);
    if (!options.extraTrustedCaFile.empty())
      g_signal_connect(webView_, "load-failed-with-tls-errors", G_CALLBACK(&GtkWebWindow::tlsErrors), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
    gtk_widget_show(GTK_WIDGET(webView_));
    webkit_web_view_load_uri(webView_, options.startUrl.c_str());
    return {};
  }

 private:
  static constexpr gint64 kMinimiseAnswerMicroseconds = 2'000'000;

  void focusChanged(bool focused) {
    if (focused) {
      bringViewBack();
      return;
    }
    const bool minimised =
        minimisedAt_ != 0 && g_get_monotonic_time() - minimisedAt_ < kMinimiseAnswerMicroseconds;
    minimisedAt_ = 0;
    if (minimised && webView_ != nullptr)
      gtk_widget_hide(GTK_WIDGET(webView_));
  }

  // Hiding the view took the keyboard focus from it; it gets it back with the view.
  void bringViewBack() {
    if (webView_ == nullptr || gtk_widget_get_visible(GTK_WIDGET(webView_)))
      return;
    gtk_widget_show(GTK_WIDGET(webView_));
    if (gtk_window_get_focus(window_) == nullptr)
      gtk_widget_grab_focus(GTK_WIDGET(webView_));
  }

  void addIpcBridge() {
    // The signal is connected before the handler is registered, so no message can arrive unheard.
    g_signal_connect(contentManager_, "script-message-received::ipc", G_CALLBACK(&GtkWebWindow::onIpc), this);
    webkit_user_content_manager_register_script_message_handler_in_world(contentManager_, "ipc", kIpcWorld);
    WebKitUserScript* pageScript =
        webkit_user_script_new(kPageWorldScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    WebKitUserScript* ipcScript = webkit_user_script_new_for_world(
        kIpcWorldScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kIpcWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, ipcScript);
    webkit_user_content_manager_add_script(contentManager_, pageScript);
    webkit_user_script_unref(ipcScript);
    webkit_user_script_unref(pageScript);
  }

  // A development build's own CA is not among the system's roots: a certificate that it issued for the
  // start URL's host is accepted for that host, and the load is tried again. Anything else stays refused.
  static gboolean tlsErrors(WebKitWebView* view, char* failingUri, GTlsCertificate* certificate,
                            GTlsCertificateFlags, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    GUri* failing = g_uri_parse(failingUri, G_URI_FLAGS_NONE, nullptr);
    GUri* start = g_uri_parse(window->view_.startUrl.c_str(), G_URI_FLAGS_NONE, nullptr);
    const bool sameHost = failing != nullptr && start != nullptr && g_uri_get_host(failing) != nullptr &&
                          g_uri_get_host(start) != nullptr &&
                          g_ascii_strcasecmp(g_uri_get_host(failing), g_uri_get_host(start)) == 0;
    bool accepted = false;
    if (sameHost) {
      GTlsCertificate* ca =
          g_tls_certificate_new_from_file(window->view_.extraTrustedCaFile.c_str(), nullptr);
      GSocketConnectable* identity = g_network_address_new(g_uri_get_host(failing), 443);
      accepted = ca != nullptr && g_tls_certificate_verify(certificate, identity, ca) == 0;
      g_object_unref(identity);
      if (ca != nullptr)
        g_object_unref(ca);
    }
    if (accepted) {
      webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate,
                                                        g_uri_get_host(failing));
      webkit_web_view_load_uri(view, failingUri);
    }
    if (failing != nullptr)
      g_uri_unref(failing);
    if (start != nullptr)
      g_uri_unref(start);
    return accepted ? TRUE : FALSE;
  }

#ifdef HALVEX_TEST_AUTOMATION
  static void automationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       return static_cast<GtkWebWindow*>(self)->webView_;
                     }),
                     self);
  }
#endif

  static void serveScheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const SchemeResponse answer =
        window->view_.serve(SchemeRequest{method != nullptr ? method : "GET", uri != nullptr ? uri : ""});

    GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                          reasonFor(answer.status).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0)
        webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static void onIpc(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_array(value))
      return;
    JSCValue* url = jsc_value_object_get_property_at_index(value, 0);
    JSCValue* text = jsc_value_object_get_property_at_index(value, 1);
    if (jsc_value_is_string(url) && jsc_value_is_string(text)) {
      char* urlText = jsc_value_to_string(url);
      char* messageText = jsc_value_to_string(text);
      window->view_.onIpcMessage(std::string(messageText), urlText);
      g_free(urlText);
      g_free(messageText);
    }
    g_object_unref(url);
    g_object_unref(text);
  }

  static bool isAttachment(WebKitResponsePolicyDecision* decision) {
    SoupMessageHeaders* headers =
        webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
    const char* disposition =
        headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    return disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
  }

  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // A response that the engine would save rather than show (an attachment, a type it can't display) is
    // refused: a service page must not drop a file on the user's disk unasked.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response) || isAttachment(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri != nullptr && window->view_.allowNavigation(uri))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED)
      return;
    const char* uri = webkit_web_view_get_uri(view);
    window->view_.onPageLoad(event == WEBKIT_LOAD_FINISHED, uri != nullptr ? uri : "");
  }

  std::function<void()> onCloseRequest_;
  // When this program last minimised the window on Wayland, while it waits for the focus to leave.
  gint64 minimisedAt_ = 0;
  GtkWindow* window_ = nullptr;
  WebKitWebView* webView_ = nullptr;
  WebKitUserContentManager* contentManager_ = nullptr;
  WebViewOptions view_;
};

}  // namespace

void closeEngineToOtherProcesses() {
  // WebKitGTK reads these when its first context is made: a socket for remote inspection, and an HTTP
  // server listing every page with a link to inspect and script it.
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

Result<std::unique_ptr<WebWindow>> createWebWindow(const WindowOptions& options) {
  if (gdk_display_get_default() == nullptr)
    return failure("couldn't open the display");
  return std::unique_ptr<WebWindow>(std::make_unique<GtkWebWindow>(options));
}

}  // namespace hx::platform
