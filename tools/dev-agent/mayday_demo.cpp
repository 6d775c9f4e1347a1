#include "mayday_demo.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "common/result.h"
#include "parent_watch.h"
#include "service_calls.h"

namespace hx::devagent {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kPollInterval = 250ms;

// The service's agent events by kind, and the marker of the line each becomes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kEventMarkers{{
    {"approval", "HX_MAYDAY_APPROVAL"},
    {"active", "HX_MAYDAY_ACTIVE"},
    {"cancelled", "HX_MAYDAY_CANCELLED"},
    {"ended", "HX_MAYDAY_ENDED"},
}};

void emitEvent(std::string_view marker, const json& payload) {
  writeOut(std::string(marker) + " " + payload.dump() + "\n");
}

bool flagOr(const json& body, const char* name, bool fallback) {
  return body.is_object() && body.contains(name) && body[name].is_boolean() ? body[name].get<bool>()
                                                                            : fallback;
}

bool hasText(const json& body, const char* name) {
  return body.is_object() && body.contains(name) && body[name].is_string();
}

std::string failureText(const Answer& answer) {
  return answer.status == 0 ? "couldn't reach the Halvex service: " + answer.failure : errorText(answer);
}

struct Invite {
  std::string secret;  // the agent's credential for this invitation at the service
  json announcement;   // the payload of its HX_MAYDAY_INVITE line
  std::size_t seenEvents = 0;
};

class Demo {
 public:
  Demo(std::string access, ControlLineReader& control) : access_(std::move(access)), control_(control) {}

  int run() {
    replaceInvite();
    auto nextPoll = std::chrono::steady_clock::now() + kPollInterval;
    for (;;) {
      exitIfParentGone();
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(nextPoll - std::chrono::steady_clock::now());
      const auto read = control_.next(std::max(wait, 0ms));
      if (read.kind == ControlLineReader::Read::Kind::ended) {
        if (revoke())
          writeOut("HX_MAYDAY_REVOKED\n");
        return 0;
      }
      if (read.kind == ControlLineReader::Read::Kind::line) {
        if (read.line == "HX_MAYDAY_REVOKE") {
          if (!revoke())
            return 1;
          writeOut("HX_MAYDAY_REVOKED\n");
          return 0;
        }
        if (read.line == "HX_MAYDAY_ROTATE")
          replaceInvite();
        else if (read.line.starts_with("HX_MAYDAY_DECISION "))
          passDecision(
              json::parse(read.line.substr(std::string_view("HX_MAYDAY_DECISION ").size()), nullptr, false));
      }
      if (std::chrono::steady_clock::now() >= nextPoll) {
        pollEvents();
        nextPoll = std::chrono::steady_clock::now() + kPollInterval;
      }
    }
  }

 private:
  json scopes() const { return access_ == "control" ? json{"view", "control"} : json{"view"}; }

  Result<Invite> inviteFrom(const Answer& answer) const {
    if (answer.status != 200)
      return failure(failureText(answer));
    const json body = answer.parsed();
    if (!hasText(body, "agentSecret") || !hasText(body, "code") || !hasText(body, "token") ||
        !body.contains("expiresAt") || !body["expiresAt"].is_number_integer())
      return failure("the Halvex service gave no invitation");
    return Invite{body["agentSecret"].get<std::string>(),
                  json{{"code", body["code"]},
                       {"expiresAt", body["expiresAt"]},
                       {"joinUrl", serviceOrigin() + "/connect/qr#v=1&t=" + body["token"].get<std::string>()},
                       {"scopes", scopes()}}};
  }

  // The service's own "code" and "retryAfter", when it gave them, go to the program as they came.
  void reportError(const std::string& message, const Answer& answer, bool inviteActive) const {
    json payload{{"message", message}, {"inviteActive", inviteActive}};
    const json body = answer.parsed();
    for (const char* member : {"code", "retryAfter"})
      if (body.is_object() && body.contains(member))
        payload[member] = body[member];
    emitEvent("HX_MAYDAY_ERROR", payload);
  }

  // Rotates the current invitation, or opens the first one.
  void replaceInvite() {
    const Answer answer = invite_ ? callService("/api/mayday/rotate", json::object(), invite_->secret)
                                  : callService("/api/mayday/invite", json{{"access", access_}});
    auto fresh = inviteFrom(answer);
    if (!fresh) {
      // A refusal keeps the current invitation, unless the service no longer knows it (401) or says so;
      // without an answer nobody can tell, so the program is not asked to rely on it.
      const bool stillActive = invite_ && answer.status != 0 && answer.status != 200 &&
                               answer.status != 401 && flagOr(answer.parsed(), "inviteActive", true);
      if (!stillActive)
        invite_.reset();
      reportError("couldn't make a new invitation: " + fresh.error(), answer, stillActive);
      return;
    }
    invite_ = std::move(*fresh);
    reconnecting_ = false;
    emitEvent("HX_MAYDAY_INVITE", invite_->announcement);
  }

  void pollEvents() {
    if (!invite_)
      return;
    const Answer answer = callService("/api/mayday/agent-events?after=" + std::to_string(invite_->seenEvents),
                                      std::nullopt, invite_->secret);
    if (answer.status == 401) {
      // The service no longer knows the invitation, as after its restart: start over with a new one.
      invite_.reset();
      replaceInvite();
      return;
    }
    const json body = answer.parsed();
    if (answer.status != 200 || !body.is_object() || !body.contains("events") || !body["events"].is_array()) {
      if (!reconnecting_)
        writeOut("HX_MAYDAY_RECONNECTING\n");
      reconnecting_ = true;
      return;
    }
    if (reconnecting_) {
      reconnecting_ = false;
      emitEvent("HX_MAYDAY_INVITE", invite_->announcement);
    }
    // A used or lapsed invitation is replaced at once, so the program always has one to show.
    bool renew = flagOr(body, "expired", false);
    for (const json& event : body["events"]) {
      ++invite_->seenEvents;
      const std::string kind = hasText(event, "kind") ? event["kind"].get<std::string>() : "";
      const auto marker =
          std::ranges::find(kEventMarkers, kind, &std::pair<std::string_view, std::string_view>::first);
      if (marker == kEventMarkers.end() || !event.contains("payload"))
        continue;
      emitEvent(marker->second, event["payload"]);
      renew = renew || kind == "ended";
    }
    if (renew)
      replaceInvite();
  }

  void passDecision(const json& decision) {
    if (!invite_ || !decision.is_object())
      return;
    const Answer answer = callService("/api/mayday/decision", decision, invite_->secret);
    if (answer.status == 200)
      return;
    if (answer.status == 0) {
      reportError("couldn't pass your answer on: " + failureText(answer), answer, true);
      return;
    }
    // Refused: the request is over (lapsed, withdrawn or on a retired invitation), so the program drops it.
    if (hasText(decision, "requestId") && hasText(decision, "approvalNonce"))
      emitEvent("HX_MAYDAY_CANCELLED", json{{"requestId", decision["requestId"]},
                                            {"approvalNonce", decision["approvalNonce"]},
                                            {"code", "request-closed"},
                                            {"reason", "The helper's request is no longer open"}});
  }

  // Whether no one can join with the invitation any more.
  bool revoke() const {
    if (!invite_)
      return true;
    const Answer answer = callService("/api/mayday/revoke", json::object(), invite_->secret);
    // 401: the service no longer knows the invitation at all.
    if (answer.status == 200 || answer.status == 401)
      return true;
    reportError("couldn't revoke the invitation: " + failureText(answer), answer, true);
    return false;
  }

  std::string access_;
  ControlLineReader& control_;
  std::optional<Invite> invite_;
  bool reconnecting_ = false;
};

}  // namespace

int runMaydayDemo(const std::string& access, ControlLineReader& control) {
  return Demo(access, control).run();
}

}  // namespace hx::devagent
