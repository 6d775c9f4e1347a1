/*
 * Keeps two things that request threads and the test control share under one mutex: the pending
 * fault for each path, and a log of received requests. parseFault turns a control body into a
 * checked Fault, set files it under its path, and take hands out copies until its count is used
 * up. record stores a request as JSON with the secret values blanked, and requests returns copies
 * of those entries, so a reader needs no lock afterwards.
 */
#include "fault_control.h"

namespace hx::devservice {

using nlohmann::json;

// A path holds one fault at a time: a new one replaces the old, with whatever was left of its
// count.
void FaultControl::set(const std::string& path, Fault fault) {
  std::lock_guard guard(lock_);
  faults_[path] = std::move(fault);
}

void FaultControl::clearFaults() {
  std::lock_guard guard(lock_);
  faults_.clear();
}

// Looking up, counting down and erasing happen under one lock, so two requests at once can't both
// use the last turn. With a count of 2, the first call leaves 1, the second reaches 0 and erases
// the entry, and the third finds nothing.
std::optional<Fault> FaultControl::take(const std::string& path) {
  std::lock_guard guard(lock_);
  const auto found = faults_.find(path);
  if (found == faults_.end())
    return std::nullopt;
  // Copied before the erase below, which destroys the stored fault.
  Fault fault = found->second;
  if (--found->second.remaining <= 0)
    faults_.erase(found);
  return fault;
}

namespace {
// The log is read back by tests over the control listener; a password sent to log in or enrol, a viewer
// ticket or refresh token, or a join token has no business there, so their values are replaced. Bodies
// that are not JSON objects are kept as they came.
std::string withoutSecrets(const std::string& body) {
  // With exceptions off, a text that is not JSON gives a discarded value, which is no object
  // either and so takes the same way out.
  json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object())
    return body;
  bool redacted = false;
  for (const char* secret : {"password", "ticket", "token", "refreshToken"}) {
    if (parsed.contains(secret)) {
      parsed[secret] = "(redacted)";
      redacted = true;
    }
  }
  // A redacted body is written anew, so its spacing and member order may differ from what was
  // sent; one without secrets stays byte for byte the same.
  return redacted ? parsed.dump() : body;
}
}  // namespace

void FaultControl::record(const httplib::Request& request) {
  json headers = json::object();
  for (const auto& [name, value] : request.headers) {
    // The server library files the peer's and its own address among the headers; none was sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
      continue;
    std::string key = name;
    // Header names ignore case, so they are stored in lower case and a test can look one up
    // however the client spelled it. Of several headers with the same name, the last one visited
    // remains.
    for (char& c : key)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    headers[key] = value;
  }
  json entry{{"method", request.method},
             {"path", request.path},
             {"headers", headers},
             {"body", withoutSecrets(request.body)}};
  // The entry is built before the lock is taken, so parsing a large body doesn't hold up other
  // requests.
  std::lock_guard guard(lock_);
  log_.push_back(std::move(entry));
}

// An empty filter returns the whole log in the order of arrival; any other must equal the path
// exactly.
json FaultControl::requests(const std::string& pathFilter) const {
  std::lock_guard guard(lock_);
  json list = json::array();
  for (const json& entry : log_)
    if (pathFilter.empty() || entry["path"] == pathFilter)
      list.push_back(entry);
  return list;
}

void FaultControl::clearRequests() {
  std::lock_guard guard(lock_);
  log_.clear();
}

std::optional<std::pair<std::string, Fault>> parseFault(const json& body, std::string& problem) {
  if (!body.is_object() || !body.contains("path") || !body["path"].is_string()) {
    problem = "a fault needs a \"path\"";
    return std::nullopt;
  }
  Fault fault;
  // A member that is missing or not an integer, such as 2.5 or "3", leaves the field's default in
  // place without an error.
  const auto integer = [&](const char* name, int& into) {
    if (body.contains(name) && body[name].is_number_integer())
      into = body[name].get<int>();
  };
  const auto wide = [&](const char* name, std::int64_t& into) {
    if (body.contains(name) && body[name].is_number_integer())
      into = body[name].get<std::int64_t>();
  };
  integer("status", fault.status);
  integer("delayMs", fault.delayMs);
  integer("count", fault.remaining);
  integer("nestDepth", fault.nestDepth);
  integer("burstEveryMs", fault.burstEveryMs);
  wide("burstBytes", fault.burstBytes);
  wide("padTo", fault.padTo);
  wide("stallAfter", fault.stallAfter);
  wide("bytesPerSecond", fault.bytesPerSecond);
  fault.notJson = body.value("notJson", false);
  fault.drop = body.value("drop", false);
  fault.hang = body.value("hang", false);
  fault.noLength = body.value("noLength", false);
  if (body.contains("location") && body["location"].is_string())
    fault.location = body["location"].get<std::string>();
  if (body.contains("attachment") && body["attachment"].is_string())
    fault.attachment = body["attachment"].get<std::string>();
  if (body.contains("body") && body["body"].is_string())
    fault.body = body["body"].get<std::string>();
  // A status of 0 passes, since it means that none was given. A count of 0 must be refused,
  // because take counts down only after finding the fault and would still apply it once.
  if (fault.remaining < 1 || fault.delayMs < 0 ||
      (fault.status != 0 && (fault.status < 100 || fault.status > 599))) {
    problem = "count must be at least 1, delayMs not negative, status 100 to 599";
    return std::nullopt;
  }
  // stallAfter may be -1 for no stall, while 0 stalls before the first byte. The burst interval is
  // checked only when bursts are on, because ShapedBody divides by it just then.
  if (fault.nestDepth < 0 || fault.padTo < 0 || fault.stallAfter < -1 || fault.bytesPerSecond < 0 ||
      fault.burstBytes < 0 || (fault.burstBytes > 0 && fault.burstEveryMs < 1)) {
    problem =
        "nestDepth, padTo, stallAfter, bytesPerSecond and burstBytes must not be negative, and bursts "
        "need a burstEveryMs of at least 1";
    return std::nullopt;
  }
  return std::pair{body["path"].get<std::string>(), fault};
}

}  // namespace hx::devservice
