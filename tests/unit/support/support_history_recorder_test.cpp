// The history entry that the recorder makes of a support attempt: the real state machine applies each
// line, the page's answers and stops change the state as their requests do, and the recorder sees the
// support reader's steps.
#include "support/support_history_recorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "build_settings.h"
#include "support/support_events.h"

namespace hx {
namespace {

using nlohmann::json;

// Base of the simulated clock, in milliseconds. Expected times are offsets from it, so no case
// depends on the real time.
constexpr std::uint64_t kStart = 1'800'000'000'000;
constexpr std::uint64_t kMinute = 60'000;
constexpr char kTokenA[] = "q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3A";
// Differs from kTokenA in its last character alone, so the state machine sees a new invitation
// while the text search at the end still looks for each token separately.
constexpr char kTokenB[] = "q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3E";
constexpr char kSession[] = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// What one helper sends. The email and verified flag are expected back in the history, while the
// request id and nonce must not turn up in the written entry.
struct Helper {
  const char* requestId;
  const char* approvalNonce;
  const char* email;
  bool verified;
};
constexpr Helper kFirst{"0f8fad5b-d9cb-469f-a165-70867728950e", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ",
                        "helper@example.org", true};
// Unverified, unlike kFirst, so a case with both helpers checks that the flag is kept per helper.
constexpr Helper kSecond{"1b4e28ba-2fa1-41d2-883f-0016d3cca427",
                         "ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkA", "second@example.org", false};

// One support attempt, from its start: each call is a line of the support process, one of the page's
// requests, or time passing.
class Attempt {
 public:
  // Sets the state by hand, then hands the recorder a Started step with only an after snapshot,
  // since nothing came before. The default member initializers have already run here, so now_ is
  // kStart and becomes the entry's startedAt.
  explicit Attempt(const std::string& access) {
    state_.phase = "starting";
    state_.access = access;
    state_.generation = kGeneration;
    state_.running = true;
    keep(recorder_.apply({.kind = SupportStep::Kind::Started, .after = snapshotOf(state_), .nowMs = now_}));
  }

  // Moves the clock and nothing else. Neither the state nor the recorder hears of it, so a
  // deadline that passes meanwhile shows up only at the next step.
  Attempt& wait(std::uint64_t ms) {
    now_ += ms;
    return *this;
  }
  // The invitation expires ten minutes after it is sent, which is why the lapsed case waits eleven
  // before the revoked line. A second call with another token rotates the invitation.
  Attempt& invite(const char* token) {
    return line("HX_MAYDAY_INVITE " + json{{"code", "482913"},
                                           {"joinUrl", joinUrl(token)},
                                           {"expiresAt", now_ + 10 * kMinute},
                                           {"scopes", scopes()}}
                                          .dump());
  }
  // Only a view question sets the deadline; a control question repeats the one already set, and a
  // lifetime passed with it is ignored. Ask for view first, or the control question goes out with
  // a deadline of zero.
  Attempt& asks(const Helper& helper, const std::string& stage, std::uint64_t lifetime = 5 * kMinute) {
    if (stage == "view")
      approvalExpiresAt_ = now_ + lifetime;
    return line("HX_MAYDAY_APPROVAL " +
                json{{"requestId", helper.requestId},
                     {"approvalNonce", helper.approvalNonce},
                     {"stage", stage},
                     {"helper", {{"email", helper.email}, {"verified", helper.verified}}},
                     {"scopes", scopes()},
                     {"expiresAt", approvalExpiresAt_}}
                    .dump());
  }
  // The scopes come from the caller rather than from scopes(), because a session can hold less
  // than was asked for: after control is declined, a control attempt goes active with view alone.
  Attempt& active(const Helper& helper, const json& scopes) {
    return line("HX_MAYDAY_ACTIVE " +
                json{{"session", kSession}, {"requestId", helper.requestId}, {"scopes", scopes}}.dump());
  }
  // Ends the session but not the attempt. The entry stays open until a later revoked line or the
  // channel's end, so viewEndedAt can be earlier than endedAt.
  Attempt& ended() { return line("HX_MAYDAY_ENDED " + json{{"session", kSession}, {"reason", ""}}.dump()); }
  // Repeats the id and nonce of the helper's question. It may also follow an answer, when no
  // question is pending any more, to show a helper leaving before a session.
  Attempt& withdrawn(const Helper& helper) {
    return line("HX_MAYDAY_CANCELLED " + json{{"requestId", helper.requestId},
                                              {"approvalNonce", helper.approvalNonce},
                                              {"code", "helper-withdrew"},
                                              {"reason", "The helper withdrew the request"}}
                                             .dump());
  }
  // The same bare line leads to different end reasons depending on what preceded it: "stopped"
  // after stops(), "closedOrQuit" after quits(), "endedRemotely" while the invitation still holds,
  // and "expired" once it has lapsed.
  Attempt& revoked() { return line("HX_MAYDAY_REVOKED"); }
  // The reader's last step, which carries no line. During a session it makes the entry "failed",
  // after stops() "unconfirmed", and after a revoked line it leaves the end reason already
  // recorded.
  Attempt& channelEnds() {
    SupportStep step{.kind = SupportStep::Kind::ChannelEnd, .before = snapshotOf(state_), .nowMs = now_};
    applyChannelEnd(state_);
    step.after = snapshotOf(state_);
    keep(recorder_.apply(step));
    return *this;
  }

  // The page's answer, as respondMayday leaves the state; `told`: the history hears of it too, as it does
  // once the answer reached the support process.
  Attempt& answers(const std::string& stage, bool allow, bool told = true) {
    // Has to come before the reset below, because the id and nonce are read from the pending
    // question. An answer therefore needs an earlier asks() that the state machine accepted.
    if (told)
      recorder_.noteAnswer(kGeneration, state_.pendingApproval->requestId,
                           state_.pendingApproval->approvalNonce, stage, allow);
    state_.pendingApproval.reset();
    // Refers into the optional, so the denial branch, which empties that optional, must not use it
    // afterwards.
    MaydayAuthorization& known = *state_.authorization;
    if (stage == "control") {
      // Both control answers lead to the same step and phase; this decision is the one field that
      // tells them apart.
      known.controlDecision = allow ? ControlDecision::Allowed : ControlDecision::Declined;
      known.step = "active";
      state_.phase = "approved-control";
    } else if (allow) {
      known.viewAllowed = true;
      // With view access the consent is complete, but with control access a second question must
      // still follow.
      known.step = state_.access == "control" ? "control" : "active";
      state_.phase = "approved-view";
    } else {
      // Dropping the authorization and returning to waiting lets another helper ask under the same
      // attempt.
      state_.authorization.reset();
      state_.phase = "waiting";
    }
    return *this;
  }
  // A stop, as stopSupport leaves the state; from a close or quit, the history is told first.
  Attempt& stops() {
    // No step goes to the recorder here. It learns of the stop from the before snapshot of the
    // next line or channel end, and that step's time becomes the end: a stop at minute 5 confirmed
    // at minute 6 gives an entry ending at minute 6.
    clearHelper(state_);
    clearCredentials(state_);
    state_.invite.reset();
    state_.retireActive = true;
    state_.phase = "stopping";
    state_.stopping = true;
    return *this;
  }
  Attempt& quits() {
    // Must precede the stop, as it is the sole difference between "closedOrQuit" and "stopped" in
    // these cases; the state left behind is the same.
    recorder_.noteLeaving(kGeneration);
    return stops();
  }

  const std::optional<HistoryEntry>& entry() const { return entry_; }

 private:
  // Shared by the state and both note calls, so that the recorder matches them to the attempt in
  // progress.
  static constexpr std::uint64_t kGeneration = 7;

  // The token sits in the fragment of the URL. The search for "connect/qr" at the end of the first
  // test would catch a stored link even if its token had been cut off.
  static std::string joinUrl(const char* token) {
    return std::string(settings::kServiceOrigin) + "/connect/qr#v=1&t=" + token;
  }
  json scopes() const { return state_.access == "control" ? json{"view", "control"} : json{"view"}; }

  // Takes a snapshot on each side of the real state machine's work, so the recorder can compare
  // them. The result of applying the line is dropped because the two snapshots already show its
  // effect.
  Attempt& line(const std::string& text) {
    SupportStep step{.kind = SupportStep::Kind::Line, .before = snapshotOf(state_), .nowMs = now_};
    (void)applyEventLine(state_, text, now_);
    step.after = snapshotOf(state_);
    if (const auto matched = matchEventLine(text))
      step.event = matched->kind;
    keep(recorder_.apply(step));
    return *this;
  }
  // Keeps the latest copy. A step that changes nothing returns an empty list and leaves the
  // previous entry in place.
  void keep(const std::vector<HistoryEntry>& changed) {
    for (const HistoryEntry& entry : changed)
      entry_ = entry;
  }

  MaydayState state_;
  std::uint64_t now_ = kStart;
  std::uint64_t approvalExpiresAt_ = 0;
  // The fixed id keeps runs repeatable. It does not appear in the expected reply, so the cases
  // compare without it.
  SupportHistoryRecorder recorder_{HistoryOwner{.pid = 4242, .startMark = "boot:1"},
                                   [] { return "entry-1"; }};
  std::optional<HistoryEntry> entry_;
};

// Builds the expected JSON of one helper. A time left at zero means that the period never began or
// has not ended. The comparison is exact, so a reply with an extra key, such as a request id,
// would fail too.
json helperSeen(const Helper& helper, std::uint64_t askedAt, const char* view, const char* control,
                std::uint64_t viewFrom = 0, std::uint64_t viewTo = 0, std::uint64_t controlFrom = 0,
                std::uint64_t controlTo = 0) {
  return {{"email", helper.email},      {"verified", helper.verified},
          {"askedAt", askedAt},         {"view", view},
          {"control", control},         {"viewStartedAt", viewFrom},
          {"viewEndedAt", viewTo},      {"controlStartedAt", controlFrom},
          {"controlEndedAt", controlTo}};
}

// An entry still open is expected with an endedAt of zero and an empty endReason.
json entrySeen(const char* access, std::uint64_t endedAt, const char* endReason, const char* summary,
               json helpers) {
  return {{"startedAt", kStart},    {"endedAt", endedAt}, {"access", access},
          {"endReason", endReason}, {"summary", summary}, {"helpers", std::move(helpers)}};
}

// Minutes after the start as a clock value: at(14) is kStart + 840,000.
constexpr std::uint64_t at(std::uint64_t minutes) {
  return kStart + minutes * kMinute;
}

// Each row scripts one attempt and gives the whole reply expected of it, so a row checks times,
// decisions, end reason and summary together.
TEST(SupportHistoryRecorder, MakesOneEntryOfEachAttempt) {
  struct Case {
    const char* what;
    const char* access;
    std::function<void(Attempt&)> script;
    json expected;
  };
  const Case cases[] = {
      {"view only, stopped here", "view",
       [](Attempt& a) {
         // Question, answer and session all fall at minute 1, so viewing starts there.
         a.invite(kTokenA).wait(kMinute).asks(kFirst, "view").answers("view", true).active(kFirst, {"view"});
         // The session ends at minute 13, giving 12 minutes of viewing, while the entry ends at
         // minute 14 with the revoked line.
         a.wait(12 * kMinute).ended().wait(kMinute).stops().revoked();
       },
       entrySeen("view", at(14), "stopped", "helper@example.org viewed this PC for 12 min.",
                 {helperSeen(kFirst, at(1), "allowed", "notAsked", at(1), at(13))})},
      {"viewing, then control allowed", "control",
       [](Attempt& a) {
         a.invite(kTokenA).wait(kMinute).asks(kFirst, "view").answers("view", true).asks(kFirst, "control");
         // Viewing was allowed at minute 1, but the session begins at minute 2. Both periods count
         // from the session, not from the consent.
         a.wait(kMinute).answers("control", true).active(kFirst, {"view", "control"});
         a.wait(12 * kMinute).ended().stops().revoked();
       },
       entrySeen("control", at(14), "stopped", "helper@example.org viewed and controlled this PC for 12 min.",
                 {helperSeen(kFirst, at(1), "allowed", "allowed", at(2), at(14), at(2), at(14))})},
      {"control declined, the helper kept viewing", "control",
       [](Attempt& a) {
         a.invite(kTokenA).asks(kFirst, "view").answers("view", true).asks(kFirst, "control");
         // A session follows the declined control question, so the decision reads "keptViewOnly".
         // Thirty seconds is too short for a minute count in the summary.
         a.answers("control", false).active(kFirst, {"view"}).wait(30'000).ended().stops().revoked();
       },
       entrySeen("control", kStart + 30'000, "stopped", "helper@example.org viewed this PC for less than a minute.",
                 {helperSeen(kFirst, kStart, "allowed", "keptViewOnly", kStart, kStart + 30'000)})},
      {"control declined, and the helper left before a session", "control",
       [](Attempt& a) {
         a.invite(kTokenA).asks(kFirst, "view").answers("view", true).asks(kFirst, "control");
         // The same answer without a session reads "denied", and the viewing times stay zero.
         a.answers("control", false).wait(kMinute).withdrawn(kFirst).stops().revoked();
       },
       entrySeen("control", at(1), "stopped",
                 "helper@example.org was allowed to view this PC but did not connect.",
                 {helperSeen(kFirst, kStart, "allowed", "denied")})},
      {"viewing denied, then stopped", "control",
       [](Attempt& a) {
         a.invite(kTokenA).asks(kFirst, "view").wait(kMinute).answers("view", false);
         a.wait(6 * kMinute).stops().revoked();
       },
       entrySeen("control", at(7), "stopped", "helper@example.org was denied access to this PC.",
                 {helperSeen(kFirst, kStart, "denied", "notAsked")})},
      {"viewing denied, read from the state at the next line", "control",
       [](Attempt& a) {
         a.invite(kTokenA).asks(kFirst, "view").wait(kMinute).answers("view", false, /*told=*/false);
         // The next line comes at minute 7, past the question's deadline at minute 5, yet the
         // entry must say denied and not expired, because the question had already left the state.
         a.wait(6 * kMinute).invite(kTokenB).stops().revoked();
       },
       entrySeen("control", at(7), "stopped", "helper@example.org was denied access to this PC.",
                 {helperSeen(kFirst, kStart, "denied", "notAsked")})},
      {"the question expired unanswered", "view",
       [](Attempt& a) { a.invite(kTokenA).asks(kFirst, "view", kMinute).wait(2 * kMinute).stops().revoked(); },
       entrySeen("view", at(2), "stopped", "helper@example.org's request to view this PC expired unanswered.",
                 {helperSeen(kFirst, kStart, "expired", "notAsked")})},
      {"the control question expired unanswered", "control",
       [](Attempt& a) {
         a.invite(kTokenA).asks(kFirst, "view", kMinute).answers("view", true).asks(kFirst, "control");
         // The control question inherits the view question's deadline at minute 1. The withdrawal
         // arrives at minute 2, so the question counts as expired rather than withdrawn.
         a.wait(2 * kMinute).withdrawn(kFirst).stops().revoked();
       },
       entrySeen("control", at(2), "stopped",
                 "helper@example.org was allowed to view this PC but did not connect.",
                 {helperSeen(kFirst, kStart, "allowed", "expired")})},
      {"the helper withdrew the question", "view",
       [](Attempt& a) { a.invite(kTokenA).asks(kFirst, "view").wait(kMinute).withdrawn(kFirst).stops().revoked(); },
       entrySeen("view", at(1), "stopped", "helper@example.org's request to view this PC was withdrawn.",
                 {helperSeen(kFirst, kStart, "withdrawn", "notAsked")})},
      {"a helper replaced under a rotated invitation", "view",
       [](Attempt& a) {
         // The first question would have run until minute 5. It is displaced before that, so it
         // ends as unanswered, and the first helper stays in the entry beside the second.
         a.invite(kTokenA).asks(kFirst, "view").wait(kMinute).invite(kTokenB).wait(kMinute);
         a.asks(kSecond, "view").answers("view", true).active(kSecond, {"view"}).wait(3 * kMinute).ended();
         a.stops().revoked();
       },
       entrySeen("view", at(5), "stopped",
                 "helper@example.org's request to view this PC was not answered before support ended. "
                 "second@example.org viewed this PC for 3 min.",
                 {helperSeen(kFirst, kStart, "unanswered", "notAsked"),
                  helperSeen(kSecond, at(2), "allowed", "notAsked", at(2), at(5))})},
      {"stopped during a session", "control",
       [](Attempt& a) {
         a.invite(kTokenA).asks(kFirst, "view").answers("view", true).asks(kFirst, "control");
         // No ended line arrives, so both periods must be closed by the end of the entry itself.
         a.answers("control", true).active(kFirst, {"view", "control"}).wait(5 * kMinute).stops();
         a.wait(kMinute).revoked();
       },
       entrySeen("control", at(6), "stopped", "helper@example.org viewed and controlled this PC for 6 min.",
                 {helperSeen(kFirst, kStart, "allowed", "allowed", kStart, at(6), kStart, at(6))})},
      {"Halvex quit during a session", "view",
       [](Attempt& a) {
         a.invite(kTokenA).asks(kFirst, "view").answers("view", true).active(kFirst, {"view"});
         a.wait(2 * kMinute).quits().revoked();
       },
       entrySeen("view", at(2), "closedOrQuit", "helper@example.org viewed this PC for 2 min.",
                 {helperSeen(kFirst, kStart, "allowed", "notAsked", kStart, at(2))})},
      {"the support process failed during a session", "view",
       [](Attempt& a) {
         a.invite(kTokenA).asks(kFirst, "view").answers("view", true).active(kFirst, {"view"});
         a.wait(4 * kMinute).channelEnds();
       },
       entrySeen("view", at(4), "failed", "helper@example.org viewed this PC for 4 min.",
                 {helperSeen(kFirst, kStart, "allowed", "notAsked", kStart, at(4))})},
      {"the support process ended without confirming the stop", "view",
       [](Attempt& a) { a.invite(kTokenA).asks(kFirst, "view").stops().wait(kMinute).channelEnds(); },
       entrySeen("view", at(1), "unconfirmed",
                 "helper@example.org's request to view this PC was not answered before support ended.",
                 {helperSeen(kFirst, kStart, "unanswered", "notAsked")})},
      {"the service revoked the invitation", "view",
       [](Attempt& a) { a.invite(kTokenA).wait(kMinute).revoked().channelEnds(); },
       entrySeen("view", at(1), "endedRemotely", "No helper asked to connect.", json::array())},
      {"the invitation lapsed", "view",
       [](Attempt& a) { a.invite(kTokenA).wait(11 * kMinute).revoked(); },
       entrySeen("view", at(11), "expired", "No helper asked to connect.", json::array())},
      {"still running", "view",
       [](Attempt& a) { a.invite(kTokenA).asks(kFirst, "view").answers("view", true).active(kFirst, {"view"}); },
       entrySeen("view", 0, "", "helper@example.org is viewing this PC.",
                 {helperSeen(kFirst, kStart, "allowed", "notAsked", kStart)})},
  };
  for (const Case& c : cases) {
    // A fresh attempt per row, with its own state, clock and recorder, so that no row affects
    // another.
    Attempt attempt(c.access);
    c.script(attempt);
    // Stops the whole test when there is no entry, since the next lines dereference it. The checks
    // after it are expectations, so one wrong row does not hide the others.
    ASSERT_TRUE(attempt.entry().has_value()) << c.what;
    EXPECT_EQ(entryReplyJson(*attempt.entry()), c.expected) << c.what;
    // Nothing written down lets anyone join, or ties the entry to a request.
    const std::string file = entryFileJson(*attempt.entry()).dump();
    // Searches the serialized text rather than named fields, so a secret is found under any key or
    // inside a longer string. Values that a row did not use are searched for as well.
    for (const char* secret : {kTokenA, kTokenB, "482913", kFirst.requestId, kFirst.approvalNonce,
                               kSecond.requestId, kSecond.approvalNonce, kSession, "connect/qr"})
      EXPECT_EQ(file.find(secret), std::string::npos) << c.what << " wrote " << secret;
  }
}

// Works on a hand-built entry without a recorder, as one read back with its end missing would
// look.
TEST(SupportHistoryRecorder, AnEntryLeftOpenIsClosedAtItsLastKnownTime) {
  // With no endedAt set, lastSeenAt at minute 3 is the latest time known, and it closes the entry
  // as well as the periods still open.
  HistoryEntry entry{.id = "e", .startedAt = kStart, .lastSeenAt = at(3), .access = "control"};
  // The first helper has viewing open since minute 1 and control since minute 2. The summary's 2
  // minutes run from the start of viewing to minute 3. The second helper's pending question must
  // become unanswered.
  entry.helpers = {HistoryHelper{.email = "a@example.org",
                                 .view = HelperDecision::Allowed,
                                 .control = HelperDecision::Allowed,
                                 .viewStartedAt = at(1),
                                 .controlStartedAt = at(2)},
                   HistoryHelper{.email = "b@example.org", .view = HelperDecision::Pending}};
  closeInterrupted(entry);
  EXPECT_EQ(
      entryReplyJson(entry),
      entrySeen(
          "control", at(3), "interrupted",
          "a@example.org viewed and controlled this PC for 2 min. b@example.org's request to view "
          "this PC was not answered before support ended.",
          {helperSeen({"", "", "a@example.org", false}, 0, "allowed", "allowed", at(1), at(3), at(2), at(3)),
           helperSeen({"", "", "b@example.org", false}, 0, "unanswered", "notAsked")}));
}

// A start after an attempt whose reader never saw the end closes that one as the end of its channel would.
TEST(SupportHistoryRecorder, ANewStartClosesTheAttemptBeforeIt) {
  // The lambda is mutable because it counts up its own n, giving ids "1" and "2" that tell the two
  // entries apart.
  SupportHistoryRecorder recorder({.pid = 1, .startMark = "m"},
                                  [n = 0]() mutable { return std::to_string(++n); });
  MaydayState state;
  state.generation = 1;
  state.access = "view";
  (void)recorder.apply({.kind = SupportStep::Kind::Started, .after = snapshotOf(state), .nowMs = kStart});
  // The new generation is what marks the second start as another attempt; the rest of the state is
  // unchanged.
  state.generation = 2;
  const auto changed =
      recorder.apply({.kind = SupportStep::Kind::Started, .after = snapshotOf(state), .nowMs = at(5)});
  // The closed entry comes first and the new one second. The size is asserted because the lines
  // below index into the list.
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].id, "1");
  EXPECT_EQ(changed[0].endReason, HistoryEndReason::Failed);
  // Nothing was seen of the first attempt after its start, so it ends at kStart and not at minute
  // 5, when the second start revealed that it was over.
  EXPECT_EQ(changed[0].endedAt, kStart);
  EXPECT_EQ(changed[1].id, "2");
  EXPECT_EQ(changed[1].endedAt, 0u);
  // A line of the earlier attempt changes nothing any more.
  state.generation = 1;
  // The recorder now follows generation 2, so a step whose snapshots carry generation 1 must
  // return no changed entries.
  EXPECT_TRUE(recorder
                  .apply({.kind = SupportStep::Kind::Line,
                          .before = snapshotOf(state),
                          .after = snapshotOf(state),
                          .nowMs = at(6)})
                  .empty());
}

}  // namespace
}  // namespace hx
