// The Quick Support state machine with the real support process: each scenario scripts what the hx-agent
// stand-in writes, which control lines it waits for, and where it waits for the test's go-ahead. A line
// that must change nothing is followed by one whose effect the status shows, and the test waits for that.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include "agent/agent_control.h"
#include "bridge/general_handlers.h"
#include "quick_support_fixture.h"
#include "shell/mayday_support_control.h"
#include "support/clock.h"
#include "support/mayday_requests.h"
#include "support/support_reader.h"

namespace hx {
namespace {

using nlohmann::json;
using testing_support::eventually;
using testing_support::QuickSupportTest;
using testing_support::SupportLines;

using testing_support::await;
using testing_support::emit;
using testing_support::kView;
using testing_support::kViewControl;

using QuickSupport = QuickSupportTest;

// Takes an attempt through starting, approval-view, waiting, ready, stopping and stopped. The
// helper is refused, so the session start that follows must have no effect, and the confirmed stop
// must bring the paused agent back.
TEST_F(QuickSupport, ViewRequestDeniedThenStopped) {
  startUnattended();
  // The code begins with zeros on purpose. It has to pass through as text; read as a number,
  // "000042" would be shown as 42.
  script({emit(lines_.invite(SupportLines::kTokenA, "000042", kView)),
          emit(lines_.approval("view", kView)),
          await(SupportLines::decision(false, "view")),
          gate("denial answered"),
          // A session start for the denied request must not make anyone active. The same link under a new
          // code comes after it: once that shows, the session start has been read.
          emit(SupportLines::active(kView)),
          emit(lines_.invite(SupportLines::kTokenA, "000043", kView)),
          await("HX_MAYDAY_REVOKE"),
          gate("stopping seen"),
          emit("HX_MAYDAY_REVOKED"),
          {{"exit", 0}}});
  const json started = start("view");
  ASSERT_EQ(started.value("ok", false), true) << started.dump();
  // This comes from the reply to the start itself. The script sends its invitation without a gate,
  // so a separate status request could already show a later phase.
  EXPECT_EQ(started["status"]["phase"], "starting");
  EXPECT_FALSE(unattendedRunning()) << "unattended access is paused while Quick Support runs";

  const json asked = waitForPhase("approval-view");
  ASSERT_EQ(asked["phase"], "approval-view") << asked.dump();
  EXPECT_EQ(asked["code"], "000042");
  EXPECT_EQ(asked["joinUrl"], SupportLines::joinUrl(SupportLines::kTokenA));
  EXPECT_TRUE(asked["qrSvg"].get<std::string>().starts_with("<svg "));
  EXPECT_EQ(asked["message"], "A signed-in helper is waiting for your permission to view.");
  // A reference into asked, not a copy, so asked has to stay alive and unchanged while it is used.
  const json& pending = asked["pendingApproval"];
  EXPECT_EQ(pending["helperEmail"], "helper@example.test");
  EXPECT_EQ(pending["stage"], "view");

  const json denied = respond(false, "view", pending["generation"]);
  ASSERT_EQ(denied.value("ok", false), true) << denied.dump();
  EXPECT_EQ(denied["status"]["phase"], "waiting");
  EXPECT_EQ(denied["status"]["message"], "Viewing denied.");
  goAhead("denial answered");

  const json after = waitForStatus([](const json& status) { return status["code"] == "000043"; });
  ASSERT_EQ(after["code"], "000043") << "the link was retired as if a session had started: " << after.dump();
  EXPECT_EQ(after["phase"], "ready");
  EXPECT_EQ(after["activeHelper"], "");

  // The script is waiting for the revoke here and then stops at its gate, so "stopping" cannot
  // turn into "stopped" before the reply has been checked.
  const json stopping = dispatch({{"cmd", "stopMayday"}});
  ASSERT_EQ(stopping.value("ok", false), true) << stopping.dump();
  EXPECT_EQ(stopping["status"]["phase"], "stopping");
  goAhead("stopping seen");
  const json stopped = waitForPhase("stopped");
  EXPECT_EQ(stopped["message"], "Quick Support stopped. The invitation has been revoked.");
  EXPECT_EQ(stopped["running"], false);
  // The whole log is compared, so a decision sent twice, an extra revoke or a different order
  // would fail as well as a missing line.
  EXPECT_EQ(controlLines(),
            (std::vector<std::string>{SupportLines::decision(false, "view"), "HX_MAYDAY_REVOKE"}));
  // The status can show "stopped" before the agent is running again, so this polls. Tests that
  // first wait for readerEnded() can check it directly.
  EXPECT_TRUE(eventually([&] { return unattendedRunning(); }))
      << "a confirmed revocation resumes unattended access";
}

// Viewing and control are two separate questions about one request. The test answers them in turn,
// lets the session run and end, and then checks which links may be shown: the one the helper used
// stays hidden, a new one appears.
TEST_F(QuickSupport, ViewingThenControlAllowedMakesTheHelperActive) {
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kViewControl)),
          emit(lines_.approval("view", kViewControl)), await(SupportLines::decision(true, "view")),
          gate("view answered"),
          // The allowed view request again changes nothing: the control request after it is still asked.
          emit(lines_.approval("view", kViewControl)), emit(lines_.approval("control", kViewControl)),
          await(SupportLines::decision(true, "control")), gate("control answered"),
          emit(SupportLines::active(kViewControl)), gate("active seen"),
          // The used link again must not reappear; the helper's leaving after it shows that it was read.
          emit(lines_.invite(SupportLines::kTokenA, "123456", kViewControl)),
          emit(SupportLines::ended("The helper is done.")), gate("ended seen"),
          // A fresh link is shown.
          emit(lines_.invite(SupportLines::kTokenB, "222222", kViewControl))});
  ASSERT_EQ(start("control").value("ok", false), true);
  const json asked = waitForPhase("approval-view");
  const std::uint64_t generation = asked["pendingApproval"]["generation"];

  // Control is asked for only after viewing is settled.
  EXPECT_EQ(respond(true, "control", generation)["error"], "that support approval expired or was replaced");
  const json viewing = respond(true, "view", generation);
  ASSERT_EQ(viewing.value("ok", false), true) << viewing.dump();
  EXPECT_EQ(viewing["status"]["phase"], "approved-view");
  EXPECT_EQ(viewing["status"]["message"], "Viewing approved — waiting for your separate control decision.");
  // The two refusals differ. An answer for the wrong stage while a request is pending is called
  // expired or replaced, as above; an answer when nothing is pending any more is called no longer
  // pending.
  EXPECT_EQ(respond(true, "view", generation)["error"], "that support approval is no longer pending");
  // The gate has to stay shut until the repeated answer above was refused. Once the control
  // request is in, something is pending again and the refusal would have a different text.
  goAhead("view answered");

  const json controlAsked = waitForPhase("approval-control");
  ASSERT_EQ(controlAsked["phase"], "approval-control") << controlAsked.dump();
  EXPECT_EQ(controlAsked["pendingApproval"]["stage"], "control");
  EXPECT_EQ(controlAsked["message"], "Viewing is approved. Choose separately whether to allow control.");
  // The generation read at the view request is still valid here. It belongs to the attempt and is
  // not renewed between the two stages.
  const json control = respond(true, "control", generation);
  ASSERT_EQ(control.value("ok", false), true) << control.dump();
  EXPECT_EQ(control["status"]["phase"], "approved-control");
  EXPECT_EQ(control["status"]["message"], "Control approved — starting support.");
  goAhead("control answered");

  const json active = waitForPhase("active");
  EXPECT_EQ(active["message"], "helper@example.test is viewing and can control this PC.");
  EXPECT_EQ(active["activeScopes"], kViewControl);
  EXPECT_EQ(active["activeHelperVerified"], true);
  // The link and its QR picture disappear once a helper is active, so nobody else can be invited
  // with them during the session.
  EXPECT_EQ(active["code"], "");
  EXPECT_EQ(active["qrSvg"], "");
  // Rotation is refused during a session, so no ROTATE line reaches the script, which is not
  // waiting for one.
  EXPECT_EQ(dispatch({{"cmd", "rotateMayday"}})["error"],
            "finish the current support request before creating another invitation");
  goAhead("active seen");

  // The used link was sent just before the line that ends the session. Had it been accepted, its
  // code would be visible in this status.
  const json ended = waitForPhase("waiting");
  EXPECT_EQ(ended["message"], "The helper is done.");
  EXPECT_EQ(ended["code"], "") << "the link a helper used is not shown again";
  EXPECT_EQ(ended["joinUrl"], "");
  EXPECT_EQ(ended["activeHelper"], "");
  goAhead("ended seen");
  // The two tokens differ in their last character alone, A against E. A link therefore counts as
  // used only when the whole token matches, not just its beginning.
  const json fresh = waitForStatus([](const json& status) { return status["code"] == "222222"; });
  EXPECT_EQ(fresh["phase"], "ready");
  EXPECT_EQ(fresh["joinUrl"], SupportLines::joinUrl(SupportLines::kTokenB));
}

TEST_F(QuickSupport, ControlDeclinedGivesAViewOnlySession) {
  // The first session start claims view and control although control was declined, so it has to be
  // dropped. The second one claims view alone and is the one that makes the helper active. Were
  // the first accepted, the status could show the helper with control of the PC.
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kViewControl)),
          emit(lines_.approval("view", kViewControl)), await(SupportLines::decision(true, "view")),
          gate("view answered"), emit(lines_.approval("control", kViewControl)),
          await(SupportLines::decision(false, "control")), gate("control answered"),
          emit(SupportLines::active(kViewControl)), emit(SupportLines::active(kView))});
  ASSERT_EQ(start("control").value("ok", false), true);
  const std::uint64_t generation = waitForPhase("approval-view")["pendingApproval"]["generation"];
  ASSERT_EQ(respond(true, "view", generation).value("ok", false), true);
  goAhead("view answered");
  ASSERT_EQ(waitForPhase("approval-control")["phase"], "approval-control");
  // Declining control does not end the request. The viewing allowed before still stands, so the
  // message announces a view-only session instead of a denial.
  const json declined = respond(false, "control", generation);
  EXPECT_EQ(declined["status"]["message"], "Control declined — starting view-only support.");
  goAhead("control answered");
  const json active = waitForPhase("active");
  EXPECT_EQ(active["activeScopes"], kView);
  EXPECT_EQ(active["message"], "helper@example.test is viewing this PC (view only).");
}

// The user chose view only, so an approval for control must not even be shown as a question. The
// script sends one after viewing is allowed and follows it with an invitation whose new code
// proves that it was read.
TEST_F(QuickSupport, AControlRequestInAViewSessionIsIgnored) {
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kView)), emit(lines_.approval("view", kView)),
          await(SupportLines::decision(true, "view")), gate("view answered"),
          emit(lines_.approval("control", kView)),
          // The same link under a new code: once it shows, the control request has been read.
          emit(lines_.invite(SupportLines::kTokenA, "654321", kView))});
  ASSERT_EQ(start("view").value("ok", false), true);
  // If the phase never comes, there is no generation to read, and converting the null value to a
  // number throws. The test then fails here and does not go on to answer with a made-up
  // generation.
  const std::uint64_t generation = waitForPhase("approval-view")["pendingApproval"]["generation"];
  const json viewing = respond(true, "view", generation);
  // With view access there is no second question, so the session is announced at once. In a
  // control attempt the same answer leads to "approved-view" and a wait for the control decision.
  EXPECT_EQ(viewing["status"]["message"], "Viewing approved — starting view-only support.");
  goAhead("view answered");
  const json after = waitForStatus([](const json& status) { return status["code"] == "654321"; });
  ASSERT_EQ(after["code"], "654321") << after.dump();
  EXPECT_EQ(after["pendingApproval"], nullptr);
  // Token A can be shown again here because no session ever started with it. In the control test
  // above the same repetition comes after a session start and stays hidden.
  EXPECT_EQ(after["phase"], "ready");
}

// Three rotations run in one attempt. The first is refused for a limit and gives back code 111111,
// the second brings 222222, and the third fails for another reason and leaves no code at all.
TEST_F(QuickSupport, RotationShowsANewInviteOrRestoresTheOldOneWhenTheServiceRefuses) {
  const std::string limit =
      R"(HX_MAYDAY_ERROR {"message":"Too many invitations — try again later.","code":"mayday-limit","retryAfter":60,"inviteActive":true})";
  // Both error lines say that the invitation is still active, but this one carries no code and no
  // retryAfter. The test expects it to end in the error phase, not in the old link being shown
  // again.
  const std::string other = R"(HX_MAYDAY_ERROR {"message":"The service failed.","inviteActive":true})";
  script({gate("starting seen"), emit(lines_.invite(SupportLines::kTokenA, "111111", kView)),
          await("HX_MAYDAY_ROTATE"), gate("rotating seen"),
          // The retired link again is not shown: had it been, the refusal after it would find no rotation
          // to undo.
          emit(lines_.invite(SupportLines::kTokenA, "111111", kView)), emit(limit), await("HX_MAYDAY_ROTATE"),
          emit(lines_.invite(SupportLines::kTokenB, "222222", kView)), await("HX_MAYDAY_ROTATE"),
          emit(other)});
  EXPECT_EQ(start("view").value("ok", false), true);
  // The gate holds back the first invitation, so there is nothing to replace yet. Without it the
  // invitation could arrive first and the rotation would be accepted.
  EXPECT_EQ(dispatch({{"cmd", "rotateMayday"}})["error"], "there is no completed support session to replace");
  goAhead("starting seen");
  ASSERT_EQ(waitForPhase("ready")["code"], "111111");

  // The old code disappears as soon as the rotation is asked for, before the process has answered.
  // It has to be remembered, though, since a refusal brings it back.
  const json rotating = dispatch({{"cmd", "rotateMayday"}});
  ASSERT_EQ(rotating.value("ok", false), true) << rotating.dump();
  EXPECT_EQ(rotating["status"]["phase"], "rotating");
  EXPECT_EQ(rotating["status"]["code"], "");
  EXPECT_EQ(rotating["status"]["message"], "Creating a new invitation and retiring the old one…");
  EXPECT_EQ(dispatch({{"cmd", "rotateMayday"}})["error"], "an invitation update is already in progress");
  // Opened only after the second rotation was refused. If the limit error came in earlier, the
  // first rotation would be over and the second one would be accepted.
  goAhead("rotating seen");
  // Waits for the rotating flag and not for a code. The flag falls when the refusal has been
  // handled, which is also after the repeated old link was read.
  const json restored = waitForStatus([](const json& status) { return status["rotating"] == false; });
  EXPECT_EQ(restored["phase"], "ready");
  EXPECT_EQ(restored["code"], "111111");
  EXPECT_EQ(restored["message"], "Too many invitations — try again later.");

  ASSERT_EQ(dispatch({{"cmd", "rotateMayday"}}).value("ok", false), true);
  const json fresh = waitForStatus([](const json& status) { return status["code"] == "222222"; });
  EXPECT_EQ(fresh["joinUrl"], SupportLines::joinUrl(SupportLines::kTokenB));

  ASSERT_EQ(dispatch({{"cmd", "rotateMayday"}}).value("ok", false), true);
  // Code 222222 was valid until this rotation, yet it is not restored. The code in the error
  // status is empty.
  const json failed = waitForPhase("error");
  EXPECT_EQ(failed["message"], "The service failed.");
  EXPECT_EQ(failed["code"], "");
}

// Covers the stop command in each situation: before a start it is refused, while a helper is
// active it revokes, while stopping it succeeds again, and after the process has gone it still
// succeeds because this attempt was revoked.
TEST_F(QuickSupport, StopWhileActiveThenAgainAfterTheRevocation) {
  EXPECT_EQ(dispatch({{"cmd", "stopMayday"}})["error"], "Quick Support is not running");
  startUnattended();
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kView)),
          emit(lines_.approval("view", kView)),
          await(SupportLines::decision(true, "view")),
          emit(SupportLines::active(kView)),
          await("HX_MAYDAY_REVOKE"),
          gate("stop answered"),
          // After the stop, an invitation is not shown; the reconnect after it shows that it was read.
          emit(lines_.invite(SupportLines::kTokenB, "222222", kView)),
          emit("HX_MAYDAY_RECONNECTING"),
          gate("stopping seen"),
          // Nor after the revocation: it would make the end of the process an unconfirmed one.
          emit("HX_MAYDAY_REVOKED"),
          emit(lines_.invite(SupportLines::kTokenB, "222222", kView)),
          gate("revoked seen"),
          {{"exit", 0}}});
  ASSERT_EQ(start("view").value("ok", false), true);
  const std::uint64_t generation = waitForPhase("approval-view")["pendingApproval"]["generation"];
  ASSERT_EQ(respond(true, "view", generation).value("ok", false), true);
  ASSERT_EQ(waitForPhase("active")["phase"], "active");

  const json first = dispatch({{"cmd", "stopMayday"}});
  ASSERT_EQ(first.value("ok", false), true) << first.dump();
  EXPECT_EQ(first["status"]["phase"], "stopping");
  // The helper is removed from the status when the stop is requested, without waiting for the
  // process to confirm the revocation.
  EXPECT_EQ(first["status"]["activeHelper"], "");
  goAhead("stop answered");
  const json reconnecting = waitForPhase("reconnecting");
  // The phase alone does not tell that a stop is under way: the reconnect replaced "stopping" with
  // "reconnecting". The separate flag keeps that fact, and the second stop below relies on the
  // attempt still counting as stopping.
  EXPECT_EQ(reconnecting["stopping"], true) << "the invitation sent after the stop was shown";
  EXPECT_EQ(reconnecting["code"], "");
  const json second = dispatch({{"cmd", "stopMayday"}});
  EXPECT_EQ(second.value("ok", false), true) << "a second stop while stopping succeeds";
  // Unattended access stays locked out until the revocation is confirmed, even though the stop was
  // already requested.
  EXPECT_EQ(dispatch({{"cmd", "startAgent"}})["error"],
            "stop Quick Support before starting unattended access");

  goAhead("stopping seen");
  ASSERT_EQ(waitForPhase("stopped")["phase"], "stopped");
  // Revoked but still alive: no new start yet.
  EXPECT_EQ(start("view")["error"], "Quick Support is already running");
  goAhead("revoked seen");
  // The start refused just above did not replace the remembered channel, so this still waits for
  // the reader of the first start.
  ASSERT_TRUE(readerEnded());
  // Once the revocation is confirmed, the end of the process is an ordinary one. The reader must
  // not turn "stopped" into the error for an unconfirmed end when its channel closes.
  EXPECT_EQ(status()["phase"], "stopped");
  ASSERT_TRUE(supportEnded());
  EXPECT_EQ(dispatch({{"cmd", "stopMayday"}}).value("ok", false), true)
      << "a stop after the revocation succeeds";
  // Three stop requests succeeded, but a single revoke was written. The later ones are answered
  // from the state and send nothing.
  EXPECT_EQ(controlLines(),
            (std::vector<std::string>{SupportLines::decision(true, "view"), "HX_MAYDAY_REVOKE"}));
  EXPECT_TRUE(unattendedRunning());
}

TEST_F(QuickSupport, AnEndWithoutRevocationKeepsUnattendedAccessPausedUntilALaterConfirmedStop) {
  startUnattended();
  // Held until the start has noted the event channel, which its reader closes as soon as the process ends.
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kView)), gate("started"), {{"exit", 0}}});
  ASSERT_EQ(start("view").value("ok", false), true);
  goAhead("started");
  ASSERT_TRUE(readerEnded());
  // One reading is enough here. The reader has finished, so nothing is left that could still
  // change the status for this attempt.
  const json ended = status();
  EXPECT_EQ(ended["phase"], "error");
  EXPECT_EQ(ended["message"],
            "Quick Support ended before safe revocation was confirmed. Unattended access remains paused.");
  EXPECT_EQ(ended["running"], false);
  EXPECT_EQ(ended["code"], "");
  EXPECT_FALSE(unattendedRunning());

  // The next attempt inherits the pause and resumes once its revocation is confirmed.
  ASSERT_TRUE(supportEnded());
  script({emit(lines_.invite(SupportLines::kTokenB, "654321", kView))});
  ASSERT_EQ(start("view").value("ok", false), true);
  ASSERT_EQ(waitForPhase("ready")["code"], "654321");
  ASSERT_EQ(dispatch({{"cmd", "stopMayday"}}).value("ok", false), true);
  ASSERT_TRUE(readerEnded());
  EXPECT_EQ(status()["phase"], "stopped");
  // The agent was not running when this second attempt began, so the resume can only come from the
  // pause kept since the first attempt.
  EXPECT_TRUE(unattendedRunning());
}

// After a confirmed revocation unattended access comes back only if this attempt paused it: a fault that
// always resumed would start an agent that the user never ran.
TEST_F(QuickSupport, AConfirmedRevocationBringsBackOnlyWhatQuickSupportPaused) {
  // The order of the two cases matters. The second one leaves the agent running; if it came first,
  // the other case would begin with an agent that it says is not running.
  for (const bool runningBefore : {false, true}) {
    SCOPED_TRACE(runningBefore ? "running before" : "not running before");
    if (runningBefore)
      startUnattended();
    script({emit(lines_.invite(SupportLines::kTokenA, "123456", kView)),
            await("HX_MAYDAY_REVOKE"),
            emit("HX_MAYDAY_REVOKED"),
            {{"exit", 0}}});
    ASSERT_EQ(start("view").value("ok", false), true);
    ASSERT_EQ(waitForPhase("ready")["phase"], "ready");
    ASSERT_EQ(dispatch({{"cmd", "stopMayday"}}).value("ok", false), true);
    // For the case without an agent the check has to wait for the reader to finish. Looking
    // earlier would find no agent simply because a wrong resume had not happened yet.
    ASSERT_TRUE(readerEnded());
    EXPECT_EQ(status()["phase"], "stopped");
    EXPECT_EQ(unattendedRunning(), runningBefore);
    // The next round may not start while this process is still alive, even though its revocation
    // was confirmed.
    ASSERT_TRUE(supportEnded());
  }
}

// The support process dies, without having confirmed a revocation, in each phase a support attempt passes
// through. Each time the status says so, the invitation and the helper are gone, nothing can be answered
// or stopped any more, and unattended access stays paused until the user starts it again.
TEST_F(QuickSupport, ASupportProcessThatDiesInAnyPhaseLeavesUnattendedAccessPaused) {
  const std::string endedMessage =
      "Quick Support ended before safe revocation was confirmed. Unattended access remains paused.";
  struct Case {
    const char* phase;  // where the support process dies
    // Each script ends with the gate "die" and an exit, so the process cannot disappear before the
    // test has seen the phase in question.
    std::vector<json> steps;
    // Brings the attempt to that phase, given the start's status; the status seen there.
    std::function<json(const json& started)> reach;
  };
  // The "starting" case uses the status from the start's reply, because its script writes no line
  // that could be waited for. It also exits with 3 while the others exit with 0; the same final
  // status is expected, so the exit code makes no difference.
  const Case cases[] = {
      {"starting", {gate("die"), {{"exit", 3}}}, [](const json& started) { return started; }},
      {"ready",
       {emit(lines_.invite(SupportLines::kTokenA, "123456", kView)), gate("die"), {{"exit", 0}}},
       [&](const json&) { return waitForPhase("ready"); }},
      {"approval-view",
       {emit(lines_.invite(SupportLines::kTokenA, "123456", kView)),
        emit(lines_.approval("view", kView)),
        gate("die"),
        {{"exit", 0}}},
       [&](const json&) { return waitForPhase("approval-view"); }},
      {"active",
       {emit(lines_.invite(SupportLines::kTokenA, "123456", kView)),
        emit(lines_.approval("view", kView)),
        await(SupportLines::decision(true, "view")),
        emit(SupportLines::active(kView)),
        gate("die"),
        {{"exit", 0}}},
       [&](const json&) {
         const json asked = waitForPhase("approval-view");
         EXPECT_EQ(respond(true, "view", asked["pendingApproval"]["generation"]).value("ok", false), true);
         return waitForPhase("active");
       }},
      // The revoke was sent, and the process ends without answering it.
      {"stopping",
       {emit(lines_.invite(SupportLines::kTokenA, "123456", kView)),
        await("HX_MAYDAY_REVOKE"),
        gate("die"),
        {{"exit", 0}}},
       [&](const json&) {
         // The stop is sent after the invitation has been shown, so this case dies with a live
         // invitation behind it and not straight from the starting phase.
         waitForPhase("ready");
         return dispatch({{"cmd", "stopMayday"}})["status"];
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    // From the second case on, the agent is already running, since the end of the loop starts it
    // by hand. This relies on a start request for a running agent also being answered with
    // success.
    startUnattended();
    script(c.steps);
    const json started = start("view");
    ASSERT_EQ(started.value("ok", false), true) << started.dump();
    EXPECT_FALSE(unattendedRunning());
    EXPECT_EQ(c.reach(started["status"])["phase"], c.phase);
    goAhead("die");

    ASSERT_TRUE(readerEnded());
    const json ended = status();
    // The whole status is compared, so a field left over from any phase shows up, and a field
    // added to the status has to be added here. The chosen access is kept; the code, link, expiry,
    // pending request and helper are cleared.
    EXPECT_EQ(ended, (json{{"running", false},
                           {"phase", "error"},
                           {"access", "view"},
                           {"code", ""},
                           {"joinUrl", ""},
                           {"qrSvg", ""},
                           {"expiresAt", 0},
                           {"message", endedMessage},
                           {"rotating", false},
                           {"stopping", false},
                           {"pendingApproval", nullptr},
                           {"activeHelper", ""},
                           {"activeHelperVerified", false},
                           {"activeScopes", json::array()}}));

    ASSERT_TRUE(supportEnded());
    // With no request pending, the answer is refused for that reason, whatever generation it
    // names. Compare the "expired or was replaced" text, which needs a pending request that does
    // not match.
    EXPECT_EQ(respond(true, "view", 1)["error"], "that support approval is no longer pending");
    EXPECT_EQ(dispatch({{"cmd", "stopMayday"}})["error"], "Quick Support is not running");
    EXPECT_EQ(status(), ended) << "refused requests change nothing";
    EXPECT_FALSE(unattendedRunning()) << "no confirmed revocation, so unattended access stays paused";

    // The user may bring it back by hand once the support process is gone.
    EXPECT_EQ(dispatch({{"cmd", "startAgent"}}), (json{{"ok", true}}));
  }
}

// Closing goes through the shell's control object instead of a dispatched command. Both work on
// the same process holder, so the revocation that one of them requests can be followed through the
// other.
TEST_F(QuickSupport, CloseWaitsForTheRevocationThenResumesUnattendedAccess) {
  startUnattended();
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kView)), await("HX_MAYDAY_REVOKE"),
          gate("waiting seen"), emit("HX_MAYDAY_REVOKED")});
  ASSERT_EQ(start("view").value("ok", false), true);
  ASSERT_EQ(waitForPhase("ready")["phase"], "ready");
  MaydaySupportControl control(holders_.mayday);
  ASSERT_EQ(control.beginSafeClose(), QuickSupportControl::SafeStop::Started);
  // The script has received the revoke but is held at its gate, so this is a certain look at the
  // time in between: asked for, not yet confirmed, still running.
  const auto waiting = control.readRevocation();
  EXPECT_FALSE(waiting.revoked);
  EXPECT_TRUE(waiting.running);
  goAhead("waiting seen");
  ASSERT_TRUE(eventually([&] { return control.readRevocation().revoked; }));
  EXPECT_FALSE(control.readRevocation().running);
  // After the confirmation nothing is left to stop. A second close is told so and does not begin
  // another wait.
  EXPECT_EQ(control.beginSafeClose(), QuickSupportControl::SafeStop::NotNeeded);
  EXPECT_TRUE(eventually([&] { return unattendedRunning(); }));
}

// The stand-in takes the revoke only as the very next control line: a decision sent for a refused answer
// would come first and end it without a revocation.
TEST_F(QuickSupport, DecisionsThatNoLongerFitAreRefused) {
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kView)), emit(lines_.approval("view", kView)),
          await("HX_MAYDAY_REVOKE"), emit("HX_MAYDAY_REVOKED")});
  startUnattended();
  // The access has to match exactly: a capital letter or a trailing space is enough for a refusal.
  // A refused start launches nothing, so the script written above is still unused when the valid
  // start follows.
  for (const char* access : {"admin", "", "View", "view "}) {
    SCOPED_TRACE(access);
    EXPECT_EQ(start(access)["error"], "choose View only or Allow control before creating an invite");
    EXPECT_TRUE(unattendedRunning()) << "a refused start pauses nothing";
  }
  ASSERT_EQ(start("view").value("ok", false), true);
  const std::uint64_t generation = waitForPhase("approval-view")["pendingApproval"]["generation"];
  // This is the pending request's own id in capital letters, with everything else correct. It is
  // rejected for its form, before it is compared with the request that is pending.
  const json bad = dispatch({{"cmd", "respondMayday"},
                             {"requestId", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                             {"approvalNonce", SupportLines::kApprovalNonce},
                             {"stage", "view"},
                             {"allow", true},
                             {"generation", generation}});
  EXPECT_EQ(bad["error"], "the support approval response was invalid");
  // Subtracting one cannot wrap, because a generation is never zero. A current generation of 1
  // gives 0, which no attempt ever has.
  EXPECT_EQ(respond(true, "view", generation - 1)["error"], "that support approval expired or was replaced");
  EXPECT_EQ(status()["phase"], "approval-view") << "a refused answer changes nothing";
  ASSERT_EQ(dispatch({{"cmd", "stopMayday"}}).value("ok", false), true);
  EXPECT_EQ(waitForPhase("stopped")["phase"], "stopped");
  EXPECT_EQ(controlLines(), std::vector<std::string>{"HX_MAYDAY_REVOKE"});
}

TEST_F(QuickSupport, AnExpiredApprovalCannotBeAnswered) {
  // The expiry has to be changed before the script is built, because approval() copies it into the
  // line. The 1500 ms leave time to see the request appear before it runs out.
  lines_.approvalExpiry = nowMillis() + 1500;
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kView)), emit(lines_.approval("view", kView)),
          await("HX_MAYDAY_REVOKE"), emit("HX_MAYDAY_REVOKED")});
  ASSERT_EQ(start("view").value("ok", false), true);
  const json asked = waitForPhase("approval-view");
  // Until the clock has passed the expiry, which the status still shows.
  while (nowMillis() <= lines_.approvalExpiry)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop ends only when the clock is past the expiry, so the exact millisecond of expiry is
  // not tested. The request is still the pending one, but the answer is refused when it arrives
  // too late.
  EXPECT_EQ(respond(true, "view", asked["pendingApproval"]["generation"])["error"],
            "that support approval expired or was replaced");
  // As above, a decision sent for it would reach the stand-in before the revoke.
  ASSERT_EQ(dispatch({{"cmd", "stopMayday"}}).value("ok", false), true);
  EXPECT_EQ(waitForPhase("stopped")["phase"], "stopped");
  EXPECT_EQ(controlLines(), std::vector<std::string>{"HX_MAYDAY_REVOKE"});
}

TEST_F(QuickSupport, MalformedLinesPauseWithOneMessageAndReadingGoesOn) {
  const std::string message = "The support process returned an invalid invitation. Quick Support is paused.";
  const std::string expired = lines_.invite(SupportLines::kTokenA, "123456", kView);
  // Each entry is one bad line, and all of them have to lead to the same message: broken text, a
  // very long line, invitations with no data or just a code, an error with a retryAfter of 86401,
  // and an otherwise complete invitation whose expiry of 1000 is long past.
  const std::vector<json> faults = {
      {{"emitHex", "48585f4d41594441595f494e56495445207b7dff0a"}},  // invalid UTF-8
      {{"emitRepeat", {{"byte", "x"}, {"count", 8193}, {"then", "\n"}}}},
      emit("HX_MAYDAY_INVITE "),
      emit(R"(HX_MAYDAY_INVITE {"code":"123456"})"),
      emit(R"(HX_MAYDAY_ERROR {"message":"busy","inviteActive":true,"retryAfter":86401})"),
      emit("HX_MAYDAY_INVITE " + json{{"code", "123456"},
                                      {"joinUrl", SupportLines::joinUrl(SupportLines::kTokenA)},
                                      {"expiresAt", 1000},
                                      {"scopes", kView}}
                                     .dump()),
  };
  for (const json& fault : faults) {
    SCOPED_TRACE(fault.dump().substr(0, 120));
    // A good invitation, the fault, then another good one: the fault hides the first, the reader goes on.
    script({emit(lines_.invite(SupportLines::kTokenA, "111111", kView)), gate("first seen"), fault,
            gate("fault seen"), emit(lines_.invite(SupportLines::kTokenB, "222222", kView))});
    ASSERT_EQ(start("view").value("ok", false), true);
    ASSERT_EQ(waitForPhase("ready")["code"], "111111");
    goAhead("first seen");
    // The gate after the fault keeps the second invitation away until the paused status has been
    // read. Without it the error phase could be replaced before a poll sees it.
    const json paused = waitForPhase("error");
    ASSERT_EQ(paused["message"], message);
    EXPECT_EQ(paused["code"], "");
    goAhead("fault seen");
    // This error is not final, unlike the one after the process has died. The reader is still
    // running, and the next good invitation takes the attempt back to "ready".
    EXPECT_EQ(waitForPhase("ready")["code"], "222222");
    ASSERT_EQ(dispatch({{"cmd", "stopMayday"}}).value("ok", false), true);
    // Each round launches its own process, and a new start is refused until the previous one has
    // ended and been released.
    ASSERT_TRUE(supportEnded());
  }
}

// Sends lines that are well formed but come at the wrong time, or that nearly match a known line,
// and expects no error from them. Note the small difference to the test above: "HX_MAYDAY_INVITE"
// without a trailing space is dropped here, while the same word with the space is an invalid
// invitation.
TEST_F(QuickSupport, LinesThatDoNotFitTheStateAreDropped) {
  const std::string cancelled = "HX_MAYDAY_CANCELLED " + json{{"requestId", SupportLines::kRequestId},
                                                              {"approvalNonce", SupportLines::kApprovalNonce},
                                                              {"code", "helper-left"},
                                                              {"reason", "The helper left."}}
                                                             .dump();
  // The two copies differ from lines_ only in the approval's expiry and sit on both sides of the
  // limit: 1001 ms past the invitation is refused, 1000 ms is still accepted.
  SupportLines late = lines_;
  late.approvalExpiry = lines_.inviteExpiry + 1001;
  SupportLines lastMoment = lines_;
  lastMoment.approvalExpiry = lines_.inviteExpiry + 1000;
  script({// Before any invitation: no one can ask.
          emit(lines_.approval("view", kView)), emit(lines_.invite(SupportLines::kTokenA, "123456", kView)),
          // Past the invitation's life by more than a second: ignored.
          emit(late.approval("view", kView)), emit(SupportLines::ended("")), emit("HX_MAYDAY_REVOKED "),
          emit("hx_mayday_revoked"), emit("HX_MAYDAY_INVITE"),
          // A second past it at most is still asked; had any line above been taken, this request would
          // not be the one pending. Sent twice, it leaves one pending request.
          emit(lastMoment.approval("view", kView)), emit(lastMoment.approval("view", kView)),
          gate("asked seen"),
          // Its withdrawal puts the invite back.
          emit(cancelled)});
  ASSERT_EQ(start("view").value("ok", false), true);
  const json asked = waitForPhase("approval-view");
  ASSERT_EQ(asked["phase"], "approval-view") << asked["message"];
  EXPECT_EQ(asked["code"], "123456");
  // All the approval lines carry the same request id and nonce, so the expiry is what tells which
  // one was taken. The early one would show a time before the invitation's expiry, the late one
  // 1001 ms after it.
  EXPECT_EQ(asked["pendingApproval"]["expiresAt"], lines_.inviteExpiry + 1000);
  // A question that is still open blocks rotation just as an active session does.
  EXPECT_EQ(dispatch({{"cmd", "rotateMayday"}})["error"],
            "finish the current support request before creating another invitation");
  goAhead("asked seen");
  const json withdrawn = waitForPhase("ready");
  // The message is the reason from the process with a note about the invitation added. The code is
  // the same as before the request, so the helper's leaving did not use up the link.
  EXPECT_EQ(withdrawn["message"], "The helper left. — invite still ready.");
  EXPECT_EQ(withdrawn["code"], "123456");
  EXPECT_EQ(withdrawn["pendingApproval"], nullptr);
}

TEST_F(QuickSupport, TheSupportProcessGetsOnlyItsArgumentsEnvironmentAndPrivateChannels) {
  script({emit(lines_.invite(SupportLines::kTokenA, "123456", kViewControl))});
  ASSERT_EQ(start("control").value("ok", false), true);
  // The invitation was written by the agent itself, so by now the child is running that program
  // and /proc describes it, not the state between fork and exec.
  ASSERT_EQ(waitForPhase("ready")["phase"], "ready");
  int pid = -1;
  {
    std::scoped_lock processLock(holders_.mayday->lock);
    pid = holders_.mayday->child->processId();
  }
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string cmdline = testing_support::readWholeFile(proc + "/cmdline");
  std::vector<std::string> arguments;
  // The kernel ends each argument with a NUL, and the loop depends on the last one having it too.
  // For "a\0bc\0" it starts at 0 and takes "a", goes on at 2 and takes "bc", then reaches 5, the
  // size, and stops.
  for (std::size_t at = 0; at < cmdline.size(); at = cmdline.find('\0', at) + 1)
    arguments.push_back(cmdline.substr(at, cmdline.find('\0', at) - at));
  ASSERT_EQ(arguments.size(), 6u);
  EXPECT_TRUE(arguments[0].ends_with("/hx-agent"));
  EXPECT_EQ(std::vector<std::string>(arguments.begin() + 1, arguments.end()),
            (std::vector<std::string>{"mayday", "--url", "wss://localhost:47443/ws", "--access", "control"}));

  const std::string environ = testing_support::readWholeFile(proc + "/environ");
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes inside the literals. As plain C strings they would end at the
  // first one, and the comparison would cover little more than the first variable.
  const std::string expectedTail = "HX_UI_BRIDGE=1\0HX_PARENT_PID="s + std::to_string(getpid()) +
                                   "\0HX_APP_VERSION=0.14.7\0HX_APP_BUILD=202608101207\0"s;
  EXPECT_TRUE(environ.ends_with(expectedTail)) << "the four variables come last, in their order";

  // The agent may open files of its own; none of what this process holds (pipes, sockets) reaches it.
  EXPECT_TRUE(std::filesystem::read_symlink(proc + "/fd/0").string().starts_with("pipe:"));
  EXPECT_TRUE(std::filesystem::read_symlink(proc + "/fd/1").string().starts_with("pipe:"));
  // Standard error is not a third channel: what the process writes there is discarded.
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/2"), "/dev/null");
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
    const std::string target = std::filesystem::read_symlink(entry.path()).string();
    // Descriptors 0 and 1 are the two private pipes checked above, so only higher numbers are
    // searched for inherited ones.
    if (std::stoi(entry.path().filename().string()) > 2) {
      EXPECT_FALSE(target.starts_with("pipe:") || target.starts_with("socket:")) << target;
    }
  }
}

TEST_F(QuickSupport, AFailedStartBringsBackThePausedAgent) {
  startUnattended();
  // Replaces the launcher in the holder, so the start fails after the agent was paused and no
  // process ever exists. The reason given here has to appear at the end of the reported error.
  holders_.mayday->launch = [](std::string_view) -> Result<platform::ChildProcess> {
    return failure("No such file or directory");
  };
  EXPECT_EQ(start("view")["error"], "couldn't start hx-agent for Quick Support: No such file or directory");
  // No polling is needed: the agent has to be back by the time the refused start returns.
  EXPECT_TRUE(unattendedRunning());

  // A process without its two channels is ended at once.
  int strayPid = -1;
  // This launcher does start a process but does not ask for input or output pipes, so the start
  // succeeds at first and then finds no channels to talk through.
  holders_.mayday->launch = [&strayPid](std::string_view) {
    auto child =
        platform::startProcess({.program = "sleep", .arguments = {"30"}, .environmentAdditions = {}});
    strayPid = child ? child->processId() : -1;
    return child;
  };
  EXPECT_EQ(start("view")["error"], "couldn't create private Quick Support control channels");
  // The value -1 would mean that sleep was never started. The check below would then pass without
  // having shown anything.
  ASSERT_GT(strayPid, 0);
  // A killed process that nobody has waited for keeps its /proc entry as a zombie. A missing entry
  // therefore shows that it was both ended and reaped, well before its 30 seconds were over.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(strayPid)));
  EXPECT_TRUE(unattendedRunning());
  EXPECT_EQ(status()["phase"], "") << "a failed start leaves the state as it was";
}

TEST(SupportGeneration, NeverWrapsToZero) {
  EXPECT_EQ(nextGeneration(0), 1u);
  EXPECT_EQ(nextGeneration(41), 42u);
  // Adding one to the largest value gives 0 in unsigned arithmetic. That value is skipped, so the
  // sequence goes on with 1 and a generation of 0 never belongs to an attempt.
  EXPECT_EQ(nextGeneration(std::numeric_limits<std::uint64_t>::max()), 1u);
}

// A reader left over from an earlier support process must change nothing once a newer one owns the state.
TEST(SupportReader, AReaderOfAnEarlierGenerationChangesNothingAndEnds) {
  auto shared = std::make_shared<SharedMaydayState>();
  // The state belongs to generation 2, while the reader below is started for generation 1. That
  // difference alone makes it an outdated reader.
  shared->state.generation = 2;
  shared->state.phase = "ready";
  shared->state.message = "current";
  // cat stands in for the old support process: what is written to it arrives on the reader's channel.
  auto relay = platform::startProcess(
      {.program = "cat", .arguments = {}, .environmentAdditions = {}, .pipeInput = true, .pipeOutput = true});
  ASSERT_TRUE(relay) << relay.error();
  // The reader takes over the output end of the relay, while the test keeps the input end. The
  // state is shared, so whatever the reader changes would be visible here.
  std::thread reader(runSupportReader, shared, std::make_shared<AgentProcessHolder>(),
                     std::move(relay->output), std::uint64_t{1}, BeforeResume{});
  // Either line would leave a trace if it were applied: the first would set revoked, the second
  // would change the phase.
  ASSERT_TRUE(relay->input.writeAll("HX_MAYDAY_REVOKED\nHX_MAYDAY_RECONNECTING\n"));
  reader.join();  // ends at its first line, with the channel still open
  // Closed only after the join, so the reader cannot have ended because of a closed channel. The
  // close then gives cat its end of input, without which the wait below would never return.
  relay->input.close();
  (void)relay->wait();
  // The state is read without a lock, which needs the reader thread to have been joined first.
  EXPECT_EQ(shared->state.phase, "ready");
  EXPECT_EQ(shared->state.message, "current");
  EXPECT_FALSE(shared->state.revoked);
}

}  // namespace
}  // namespace hx
