// The floor the program's own figures are compared with: the least a WebKitGTK window needs to show a page
// and talk to it, with nothing of Halvex. A GTK window, a web view in a context of its own with the web
// process sandbox on (as the program has it), a page served from a custom scheme, and one script message
// handler; replies go back through webkit_web_view_evaluate_javascript, as the program's do.
//   halvex-bench-bare-window --ready          exits 0 once the page posted after two animation frames
//   halvex-bench-bare-window --stay           prints "ready" then, and stays until it is ended
//   halvex-bench-bare-window --hidden         hides the window then, as the program closes its own to the
//                                             tray, prints "ready" and stays until it is ended
//   halvex-bench-bare-window --echo FILE N    runs the round-trip measure in FILE (bench/round-trip.js) over
//                                             N echoes, prints its JSON report and exits 0
//   halvex-bench-bare-window --duty           prints "ready", then does what the program's page does while it
//                                             shows an invitation, until it is ended: asks once a second,
//                                             gets a reply of the program's size and redraws a countdown
//   halvex-bench-bare-window --page FILE      shows FILE, a page written for the program, with a stand-in for
//                                             the program's window.ipc; prints its "uiReady" message and
//                                             exits 0 when it sends it. Tells the page's cost from the
//                                             program's own.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

enum class Mode { Ready, Stay, Hidden, Duty, Echo, Page };

struct Bench {
  Mode mode = Mode::Ready;
  std::string page;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int status = 1;
};

constexpr const char* kReadyScript = R"JS(
requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.bench.postMessage('ready')));
)JS";

// The echo page: each request goes out as the program's page sends one, and its reply comes back as a JSON
// text in a string, which the page parses, as the program's page does.
constexpr const char* kEchoScript = R"JS(
const waiting = new Map();
let nextId = 1;
window.__benchReply = (text) => {
  const reply = JSON.parse(text);
  const resolve = waiting.get(reply.id);
  waiting.delete(reply.id);
  if (resolve) resolve(reply);
};
const echo = () => new Promise((resolve) => {
  const id = nextId++;
  waiting.set(id, resolve);
  window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ id, cmd: 'status' }));
});
requestAnimationFrame(() => requestAnimationFrame(() =>
  measureRoundTrips(echo, @COUNT@).then((report) =>
    window.webkit.messageHandlers.bench.postMessage('report ' + JSON.stringify(report)))));
)JS";

// The invitation's duty: one request a second, whose reply (as large as the program's, which carries the QR
// picture) is parsed and moves a countdown on screen.
constexpr const char* kDutyScript = R"JS(
const left = document.createElement('p');
document.body.append(left);
window.__benchReply = (text) => {
  const reply = JSON.parse(text);
  const s = Math.max(0, Math.ceil((reply.status.expiresAt - Date.now()) / 1000));
  left.textContent = 'Expires in ' + Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
};
const expiresAt = Date.now() + 600000;
let nextId = 1;
setInterval(() => window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ id: nextId++, cmd: 'status', expiresAt })), 1000);
requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.bench.postMessage('ready')));
)JS";

// The size of the program's Quick Support reply with an invitation, most of it the QR picture.
constexpr std::size_t kDutyReplyBytes = 15000;

std::string dutyReply(const std::string& request) {
  const auto asked = nlohmann::json::parse(request);
  nlohmann::json reply = {{"id", asked["id"]}, {"ok", true}, {"status", {{"expiresAt", asked["expiresAt"]}}}};
  const std::size_t size = reply.dump().size();
  reply["status"]["qrSvg"] = std::string(kDutyReplyBytes > size ? kDutyReplyBytes - size : 0, 'x');
  return reply.dump();
}

// The program's page posts its messages through window.ipc.postMessage.
constexpr const char* kIpcStandIn =
    "window.ipc = { postMessage: (text) => window.webkit.messageHandlers.bench.postMessage(String(text)) };";

std::string pageWith(const std::string& script) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare window</title></head>"
         "<body><h1>Bare window</h1><script>" +
         script + "</script></body></html>";
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* bench = static_cast<Bench*>(data);
  GInputStream* stream = g_memory_input_stream_new_from_data(
      bench->page.data(), static_cast<gssize>(bench->page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bench->page.size()), "text/html");
  g_object_unref(stream);
}

void received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* raw = jsc_value_to_string(value);
  const std::string text = raw;
  g_free(raw);
  if (bench->mode == Mode::Page) {
    if (text.find("\"uiReady\"") == std::string::npos)
      return;  // the page's requests go unanswered, as in the program's smoke mode
    std::cout << text << std::endl;
    bench->status = 0;
    gtk_main_quit();
  } else if (text == "ready") {
    bench->status = 0;
    if (bench->mode == Mode::Hidden)
      gtk_widget_hide(bench->window);
    if (bench->mode == Mode::Stay || bench->mode == Mode::Hidden || bench->mode == Mode::Duty) {
      std::cout << "ready" << std::endl;
      return;
    }
    gtk_main_quit();
  } else if (text.starts_with("report ")) {
    std::cout << text.substr(7) << std::endl;
    bench->status = 0;
    gtk_main_quit();
  } else {
    const std::string reply = bench->mode == Mode::Duty ? dutyReply(text) : text;
    const std::string script = "window.__benchReply(" + nlohmann::json(reply).dump() + ")";
    webkit_web_view_evaluate_javascript(bench->view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

int usage() {
  std::cerr << "usage: halvex-bench-bare-window --ready | --stay | --hidden | --duty | --echo FILE COUNT | "
               "--page FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  const std::string flag = argc > 1 ? argv[1] : "";
  if (flag == "--ready" && argc == 2) {
    bench.page = pageWith(kReadyScript);
  } else if ((flag == "--stay" || flag == "--hidden") && argc == 2) {
    bench.mode = flag == "--stay" ? Mode::Stay : Mode::Hidden;
    bench.page = pageWith(kReadyScript);
  } else if (flag == "--duty" && argc == 2) {
    bench.mode = Mode::Duty;
    bench.page = pageWith(kDutyScript);
  } else if (flag == "--echo" && argc == 4) {
    bench.mode = Mode::Echo;
    std::ifstream file(argv[2]);
    std::stringstream measure;
    measure << file.rdbuf();
    const int count = std::atoi(argv[3]);
    if (!file || count <= 0)
      return usage();
    std::string script = kEchoScript;
    script.replace(script.find("@COUNT@"), 7, std::to_string(count));
    bench.page = pageWith(measure.str() + script);
  } else if (flag == "--page" && argc == 3) {
    bench.mode = Mode::Page;
    std::ifstream file(argv[2]);
    std::stringstream page;
    page << file.rdbuf();
    if (!file)
      return usage();
    bench.page = page.str();
  } else {
    return usage();
  }

  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "halvex-bench-bare-window: couldn't open the display\n";
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  bench.window = window;
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  // The sizes of the windows compared with: the smoke mode's, and the main window's.
  if (bench.mode == Mode::Ready || bench.mode == Mode::Page)
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  else
    gtk_window_set_default_size(GTK_WINDOW(window), 720, 900);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "bench", serve, &bench, nullptr);
  WebKitUserContentManager* messages = webkit_user_content_manager_new();
  g_signal_connect(messages, "script-message-received::bench", G_CALLBACK(received), &bench);
  webkit_user_content_manager_register_script_message_handler(messages, "bench");
  if (bench.mode == Mode::Page) {
    WebKitUserScript* ipc =
        webkit_user_script_new(kIpcStandIn, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(messages, ipc);
    webkit_user_script_unref(ipc);
  }
  bench.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", messages, nullptr));
  g_object_unref(context);
  g_object_unref(messages);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bench.view));
  webkit_web_view_load_uri(bench.view, "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return bench.status;
}
