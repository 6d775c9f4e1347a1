/*
 * Connects the viewer's HTTP endpoints to the account store, the relay and the ticket list. A
 * signed-in caller first gets a ticket for one target; the viewer page later presents that ticket
 * with the target, and the result is kept for the control route to list. Handlers capture
 * references, so the captured objects must outlive the server. The store is read under its own
 * lock, which is released before the relay or the tickets are used.
 */
#include "viewer_routes.h"

#include <algorithm>
#include <optional>

#include "api_routes.h"
#include "route_support.h"
#include "scanner_page.h"
#include "viewer_pages.h"

namespace hx::devservice {

using nlohmann::json;

namespace {

// The body's "deviceId"; answers 400 itself when there is none.
std::optional<std::string> requestedTarget(const httplib::Request& request, httplib::Response& response) {
  // On failure objectBody has already written the answer, so an empty result tells the caller just
  // to return.
  const auto body = objectBody(request, response);
  if (!body)
    return std::nullopt;
  const auto target = body->find("deviceId");
  // The type test has to precede get<std::string>, which throws on a number or null. An empty
  // string passes here and is left to the caller's lookup.
  if (target == body->end() || !target->is_string()) {
    fail(response, 400, "say which machine or code to view in \"deviceId\"");
    return std::nullopt;
  }
  return target->get<std::string>();
}

// Takes the page by value so that a freshly built string can be moved into the response; the
// constant pages are copied into a string by their callers first. no-store makes the browser fetch
// the page again on each visit.
void servePage(httplib::Response& response, std::string page) {
  response.set_header("Cache-Control", "no-store");
  response.set_content(std::move(page), "text/html; charset=utf-8");
}

}  // namespace

void addViewerRoutes(httplib::Server& server, AccountStore& store, MaydayRelay& relay, ViewerTickets& tickets,
                     FaultControl& faults) {
  // A target is one of the caller's machines, whatever its presence, or the code of a live Quick Support
  // invitation, which any signed-in helper may join.
  addRoute(server, faults, "POST", "/api/viewer-ticket",
           [&store, &relay, &tickets](const httplib::Request& request, httplib::Response& response) {
             // These two outlive the locked block: they carry its findings out as copies, because
             // the account pointer must not be used once the lock is released.
             std::optional<std::string> target;
             bool ownMachine = false;
             {
               // Covers both the sign-in lookup and the walk over the account's machines, since
               // the account belongs to the store. Ending the block before the relay and the
               // tickets are called avoids holding this lock while they take locks of their own.
               std::lock_guard guard(store.lock);
               const Account* account = signedInAccount(store, request, response);
               if (account == nullptr)
                 return;
               // Read after the sign-in check, so a caller who isn't signed in is turned away on
               // that ground even when the body is malformed too.
               target = requestedTarget(request, response);
               if (!target)
                 return;
               ownMachine = std::ranges::any_of(account->machines,
                                                [&](const Machine& m) { return m.deviceId == *target; });
             }
             // The relay is asked only when the target is none of the caller's machines. Both
             // kinds of miss share one 404, so the answer doesn't say which test failed.
             if (!ownMachine && !relay.isLiveCode(*target))
               return fail(response, 404, "that isn't one of your machines or a live Quick Support code");
             // Each request makes a new grant; tickets issued earlier for the same target keep
             // working.
             const ViewerGrant grant = tickets.issue(*target);
             answer(response, 200,
                    json{{"ticket", grant.ticket},
                         {"deviceId", grant.deviceId},
                         {"refreshId", grant.refreshId},
                         {"refreshToken", grant.refreshToken},
                         {"refreshExpiresAt", grant.refreshExpiresAt}});
           });

  // The viewer page runs in a profile of its own without the account's token: the ticket is its credential.
  addRoute(server, faults, "POST", "/api/viewer-session",
           [&tickets](const httplib::Request& request, httplib::Response& response) {
             // A rejected ticket is still a 200, with valid false. The page reads other statuses
             // as "couldn't check", so answering 401 here would turn "invalid" into "error".
             if (const auto body = objectBody(request, response))
               answer(
                   response, 200,
                   json{{"valid", tickets.check(textMember(*body, "ticket"), textMember(*body, "target"))}});
           });

  addRoute(server, faults, "GET", "/viewer.html",
           [](const httplib::Request& request, httplib::Response& response) {
             // Without a target parameter this yields an empty string, and the page is served all
             // the same.
             servePage(response, viewerPageHtml(request.get_param_value("target")));
           });
  addRoute(server, faults, "GET", "/app/portal.html",
           [](const httplib::Request&, httplib::Response& response) {
             servePage(response, std::string(kPortalPageHtml));
           });
  addRoute(server, faults, "GET", "/connect", [](const httplib::Request&, httplib::Response& response) {
    servePage(response, std::string(kScannerPageHtml));
  });
}

void addViewerControlRoutes(httplib::Server& server, const ViewerTickets& tickets) {
  server.Get("/viewer-checks", [&tickets](const httplib::Request&, httplib::Response& response) {
    // Starts as an explicit array so that the reply is [] when nothing has been checked; a default
    // json value would be sent as null.
    json checks = json::array();
    for (const auto& check : tickets.checks())
      checks.push_back(
          {{"target", check.target}, {"valid", check.valid}, {"renewedByPage", check.renewedByPage}});
    response.set_content(json{{"checks", checks}}.dump(), "application/json");
  });
}

void addIssuedSecretsRoute(httplib::Server& server, AccountStore& store, const ViewerTickets& tickets) {
  server.Get("/issued-secrets", [&store, &tickets](const httplib::Request&, httplib::Response& response) {
    // issuedSecrets takes and releases the tickets' lock before the store's lock is taken below,
    // so the two are not held together here.
    json secrets = tickets.issuedSecrets();
    {
      std::lock_guard guard(store.lock);
      // The tokens are the map's keys; the e-mail beside each one is left out of the list.
      for (const auto& [token, email] : store.tokens)
        secrets.push_back(token);
    }
    response.set_content(json{{"secrets", secrets}}.dump(), "application/json");
  });
}

}  // namespace hx::devservice
