// What every endpoint shares: JSON answers, reading a request's body, and registration behind the request
// log and the fault injection that tests control.
#pragma once

#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "fault_control.h"

namespace hx::devservice {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

void answer(httplib::Response& response, int status, const nlohmann::json& body);
void fail(httplib::Response& response, int status, const std::string& message);

// Registers the handler for "GET" or "POST" on the path. Each request is logged first; an injected fault
// then answers in the endpoint's place.
void addRoute(httplib::Server& server, FaultControl& faults, const std::string& method,
              const std::string& path, Handler handler);

// The request's JSON object body; answers 400 itself when there is none.
std::optional<nlohmann::json> objectBody(const httplib::Request& request, httplib::Response& response);

// The member's text; empty when it is missing or not a string.
std::string textMember(const nlohmann::json& body, const char* name);

// The credential of an "Authorization: Bearer …" header; empty without one.
std::string bearerToken(const httplib::Request& request);

}  // namespace hx::devservice
