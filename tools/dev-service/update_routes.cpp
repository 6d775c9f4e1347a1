/*
 * Two sets of routes over one UpdateArea: the download routes read it through a const reference,
 * the control routes configure or reset it. The area is asked anew on each request, so a download
 * reflects what the area holds at that moment. Handlers capture references, so the area and the
 * trigger must outlive the server.
 */
#include "update_routes.h"

#include "answer_delivery.h"
#include "route_support.h"

namespace hx::devservice {

using nlohmann::json;

void addUpdateRoutes(httplib::Server& server, const UpdateArea& area, FaultControl& faults) {
  // Registered first: the installers' pattern matches this path too.
  addRoute(server, faults, "GET", "/downloads/latest-envelope\\.json",
           [&area](const httplib::Request&, httplib::Response& response) {
             // The area picks the status as well as the body; with a status other than 200 the
             // body serves as the failure message.
             const UpdateAnswer envelope = area.envelope();
             if (envelope.status != 200)
               return fail(response, envelope.status, envelope.body);
             response.set_header("Cache-Control", "no-store");
             response.set_content(envelope.body, "application/json");
           });
  addRoute(server, faults, "GET", "/downloads/([^/]+)",
           [&area](const httplib::Request& request, httplib::Response& response) {
             // The capture is a single path segment: the pattern admits no slash, so
             // /downloads/a/b matches neither download route.
             const auto installer = area.installer(request.matches[1]);
             if (!installer)
               return fail(response, 404, "no such download");
             deliver(response, installer->body, installer->delivery, clientStillWaits(request));
           });
}

void addUpdateControlRoutes(httplib::Server& server, UpdateArea& area, UpdateTrigger& trigger) {
  server.Post("/update", [&area](const httplib::Request& request, httplib::Response& response) {
    // With exceptions off, malformed JSON parses to a discarded value instead of throwing. That
    // value goes to configure like any other, and the error it returns becomes the text of the
    // 400.
    if (auto configured = area.configure(json::parse(request.body, nullptr, false)); !configured)
      return fail(response, 400, configured.error());
    answer(response, 200, json{{"ok", true}});
  });
  server.Delete("/update", [&area](const httplib::Request&, httplib::Response& response) {
    area.reset();
    answer(response, 200, json{{"ok", true}});
  });
  server.Post("/update/now", [&trigger](const httplib::Request&, httplib::Response& response) {
    trigger.arm();
    answer(response, 200, json{{"ok", true}});
  });
}

}  // namespace hx::devservice
