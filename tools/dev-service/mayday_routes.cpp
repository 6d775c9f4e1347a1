/*
 * Translates HTTP requests into calls on one shared MaydayRelay and its results back into JSON. A
 * handler takes the credential and arguments out of the request, calls the relay, and passes the
 * result to reply, which sends either the refusal or the success body. No state is kept here
 * between requests. Registration goes through addRoute, so the fault control sees a request before
 * its handler does.
 */
#include "mayday_routes.h"

#include <charconv>
#include <functional>
#include <type_traits>

#include "helper_page.h"
#include "route_support.h"

namespace hx::devservice {

using nlohmann::json;

namespace {

json issuedBody(const IssuedInvite& issued) {
  return json{{"agentSecret", issued.agentSecret},
              {"code", issued.code},
              {"expiresAt", issued.expiresAt},
              {"token", issued.token}};
}

// toJson takes the relay's value, or no argument when T is void, which is why done fits the calls
// that only succeed or fail. The branch must be "if constexpr": dereferencing a RelayResult<void>
// gives nothing that could be passed on.
template <class T, class ToJson>
void reply(httplib::Response& response, const RelayResult<T>& result, ToJson toJson) {
  if (!result)
    return fail(response, result.error().status, result.error().message);
  if constexpr (std::is_void_v<T>)
    answer(response, 200, toJson());
  else
    answer(response, 200, toJson(*result));
}

json done() {
  return json{{"ok", true}};
}

// from_chars leaves value alone when it finds no number or one too large, so a missing parameter,
// "abc" and "-1" all give 0 and the agent gets its events from the start. Parsing stops at the
// first other character: "12x" gives 12.
std::size_t afterParameter(const httplib::Request& request) {
  const std::string text = request.get_param_value("after");
  std::size_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

// The registered handlers keep references to relay and faults, so both must outlive the server's
// last request.
void addMaydayRoutes(httplib::Server& server, MaydayRelay& relay, FaultControl& faults) {
  const auto route = [&server, &faults](const char* method, const char* path, Handler handler) {
    addRoute(server, faults, method, path, std::move(handler));
  };

  // When the body is not an object, objectBody has already answered 400, so the handler must add
  // nothing. A missing "access" reaches the relay as empty text.
  route("POST", "/api/mayday/invite", [&relay](const httplib::Request& request, httplib::Response& response) {
    if (const auto body = objectBody(request, response))
      reply(response, relay.open(textMember(*body, "access")), issuedBody);
  });
  route("POST", "/api/mayday/rotate", [&relay](const httplib::Request& request, httplib::Response& response) {
    reply(response, relay.rotate(bearerToken(request)), issuedBody);
  });
  route("POST", "/api/mayday/revoke", [&relay](const httplib::Request& request, httplib::Response& response) {
    reply(response, relay.revoke(bearerToken(request)), done);
  });
  route("GET", "/api/mayday/agent-events",
        [&relay](const httplib::Request& request, httplib::Response& response) {
          // The relay already returns finished JSON here, so the converter passes it through
          // unchanged.
          reply(response, relay.agentEvents(bearerToken(request), afterParameter(request)),
                [](const json& events) { return events; });
        });
  route("POST", "/api/mayday/decision",
        [&relay](const httplib::Request& request, httplib::Response& response) {
          if (const auto body = objectBody(request, response))
            reply(response, relay.decide(bearerToken(request), *body), done);
        });

  // The helper's calls carry the join token in the body, never in a URL.
  using HelperCall = std::function<void(const std::string& token, const json& body, httplib::Response&)>;
  // Reads the token once for all of the helper's endpoints. The call is copied into the handler
  // because the handler outlives this function, whereas route is only needed during registration.
  const auto helperRoute = [&route](const char* path, HelperCall call) {
    route("POST", path, [call](const httplib::Request& request, httplib::Response& response) {
      if (const auto body = objectBody(request, response))
        call(textMember(*body, "token"), *body, response);
    });
  };
  helperRoute("/api/mayday/helper/state",
              [&relay](const std::string& token, const json&, httplib::Response& response) {
                reply(response, relay.helperView(token), [](const json& view) { return view; });
              });
  helperRoute("/api/mayday/helper/ask",
              [&relay](const std::string& token, const json& body, httplib::Response& response) {
                // The tests run in this order because a const json must not be indexed by a
                // missing key and get<bool> throws on another type. Only a literal true asks for
                // control: {"control": 1} counts as asking to view.
                const bool control =
                    body.contains("control") && body["control"].is_boolean() && body["control"].get<bool>();
                reply(response, relay.ask(token, control), done);
              });
  helperRoute("/api/mayday/helper/withdraw",
              [&relay](const std::string& token, const json&, httplib::Response& response) {
                reply(response, relay.withdraw(token), done);
              });
  helperRoute("/api/mayday/helper/leave",
              [&relay](const std::string& token, const json&, httplib::Response& response) {
                reply(response, relay.leave(token), done);
              });

  // The join token sits in the link's fragment, which browsers do not send, so the page is the
  // same for everyone and the token comes back later in the helper calls' bodies.
  route("GET", "/connect/qr", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kHelperPageHtml), "text/html; charset=utf-8");
  });
}

}  // namespace hx::devservice
