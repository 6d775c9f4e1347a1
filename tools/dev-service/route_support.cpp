/*
 * Shared plumbing between the HTTP server and the endpoints. addRoute wraps a handler so that a
 * request is recorded, then offered to an injected fault, then handled if the fault did not
 * answer, and finally the finished response may be reshaped for delivery. The remaining functions
 * read JSON bodies and credentials and write JSON answers.
 */
#include "route_support.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "answer_delivery.h"

namespace hx::devservice {

using nlohmann::json;

void answer(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

void fail(httplib::Response& response, int status, const std::string& message) {
  answer(response, status, json{{"error", message}});
}

namespace {

// Applies an injected fault; true when it has answered (or dropped) the request itself.
bool applyFault(const std::optional<Fault>& fault, const httplib::Request& request,
                httplib::Response& response) {
  if (!fault)
    return false;
  // The delay combines with every other kind of fault. A fault with nothing but a delay falls
  // through to the false at the end, so the endpoint still gives its own answer, only later.
  if (fault->delayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
  if (fault->hang) {
    hangUp(request, response);
    return true;
  }
  if (fault->drop) {
    // Cut the connection without any answer.
    if (request.ssl != nullptr)
      shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
    response.status = 500;
    return true;
  }
  // These headers do not end the request: they go out with an injected body below or with the
  // endpoint's own answer.
  if (!fault->location.empty())
    response.set_header("Location", fault->location);
  if (!fault->attachment.empty())
    response.set_header("Content-Disposition", "attachment; filename=\"" + fault->attachment + "\"");
  // From here the first matching kind wins: not JSON, then nested, then plain status or body. A
  // status of 0 means none was set and becomes 200.
  if (fault->notJson) {
    response.status = fault->status != 0 ? fault->status : 200;
    response.set_content(fault->body.value_or("<html><body>Service unavailable</body></html>"), "text/html");
    return true;
  }
  if (fault->nestDepth > 0) {
    response.status = fault->status != 0 ? fault->status : 200;
    response.set_content(nestedBody(fault->body.value_or(""), fault->nestDepth), "application/json");
    return true;
  }
  // Either one is enough: a status of 503 alone gives an empty body, a body alone goes out with
  // 200.
  if (fault->status != 0 || fault->body) {
    response.status = fault->status != 0 ? fault->status : 200;
    response.set_content(fault->body.value_or(""), "application/json");
    return true;
  }
  return false;
}

}  // namespace

void addRoute(httplib::Server& server, FaultControl& faults, const std::string& method,
              const std::string& path, Handler handler) {
  // The wrapper owns the handler but only refers to faults, which must outlive the server.
  Handler wrapped = [&faults, handler = std::move(handler)](const httplib::Request& request,
                                                            httplib::Response& response) {
    faults.record(request);
    const auto fault = faults.take(request.path);
    if (!applyFault(fault, request, response))
      handler(request, response);
    // Runs after the response is complete, whether the fault or the endpoint wrote it. Hung and
    // dropped requests are left out, having no answer to shape.
    if (fault && !fault->hang && !fault->drop)
      shapeDelivery(*fault, request, response);
  };
  // Any method other than "GET" is registered as POST.
  if (method == "GET")
    server.Get(path, wrapped);
  else
    server.Post(path, wrapped);
}

std::optional<json> objectBody(const httplib::Request& request, httplib::Response& response) {
  // With exceptions turned off, malformed text yields a discarded value that is not an object.
  // Broken JSON, an empty body and [1] therefore all end in the same 400.
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) {
    fail(response, 400, "the body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

std::string textMember(const json& body, const char* name) {
  const auto member = body.find(name);
  return member != body.end() && member->is_string() ? member->get<std::string>() : std::string();
}

std::string bearerToken(const httplib::Request& request) {
  const std::string header = request.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  return header.starts_with(prefix) ? header.substr(prefix.size()) : std::string();
}

}  // namespace hx::devservice
