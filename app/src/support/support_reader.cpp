#include "support/support_reader.h"

#include <array>

#include "agent/agent_control.h"
#include "common/line_framer.h"
#include "support/clock.h"
#include "support/event_line_match.h"
#include "support/support_events.h"

namespace hx {

namespace {

// False when the state has moved to another generation, so this reader has nothing more to do.
// The mark is read and cleared with the agent lock already held, and the agent started before that lock is
// let go. A stopAgent or sign-out clears the mark before it takes the agent lock, and a new start of Quick
// Support takes the mark over under the agent lock, so each is either seen here and honoured, or comes
// afterwards and has the last word.
bool resumeUnattendedAccess(SharedMaydayState& shared, AgentProcessHolder& agent, std::uint64_t generation,
                            const BeforeResume& beforeResume) {
  if (beforeResume)
    beforeResume();
  std::scoped_lock agentLock(agent.lock);
  {
    std::scoped_lock stateLock(shared.lock);
    if (shared.state.generation != generation)
      return false;
    if (!std::exchange(shared.state.resumeUnattended, false))
      return true;
  }
  (void)ensureAgentRunning(agent);
  return true;
}

}  // namespace

void runSupportReader(std::shared_ptr<SharedMaydayState> shared, std::shared_ptr<AgentProcessHolder> agent,
                      platform::PipeEnd eventChannel, std::uint64_t generation, BeforeResume beforeResume) {
  runObservedSupportReader(std::move(shared), std::move(agent), std::move(eventChannel), generation,
                           std::move(beforeResume), SupportObserver{});
}

void runObservedSupportReader(std::shared_ptr<SharedMaydayState> shared,
                              std::shared_ptr<AgentProcessHolder> agent, platform::PipeEnd eventChannel,
                              std::uint64_t generation, BeforeResume beforeResume, SupportObserver observer) {
  // Under the state lock: a step's snapshots, when someone observes; the step is told after the lock is
  // let go.
  SupportStep step;
  const auto snapshot = [&observer](const MaydayState& state, SupportSnapshot& into) {
    if (observer)
      into = snapshotOf(state);
  };
  const auto tell = [&observer, &step](SupportStep::Kind kind, std::optional<SupportEventKind> event) {
    if (!observer)
      return;
    step.kind = kind;
    step.event = event;
    step.nowMs = nowMillis();
    observer(step);
  };

  {
    std::scoped_lock stateLock(shared->lock);
    if (shared->state.generation != generation)
      return;
    snapshot(shared->state, step.after);
  }
  tell(SupportStep::Kind::Started, std::nullopt);

  bool stale = false;
  const LineSink applyLine = [&](FramedLine line) {
    if (stale)
      return;
    AfterEventLine after;
    {
      std::scoped_lock stateLock(shared->lock);
      if (shared->state.generation != generation) {
        stale = true;
        return;
      }
      snapshot(shared->state, step.before);
      after = applyEventLine(shared->state, line, nowMillis());
      snapshot(shared->state, step.after);
    }
    const auto matched = line ? matchEventLine(*line) : std::nullopt;
    tell(SupportStep::Kind::Line, matched ? std::optional(matched->kind) : std::nullopt);
    if (after == AfterEventLine::ResumeUnattended &&
        !resumeUnattendedAccess(*shared, *agent, generation, beforeResume))
      stale = true;
  };

  LineFramer framer;
  std::array<char, kEventReadSize> buffer;
  while (!stale) {
    const auto got = eventChannel.read(buffer);
    if (!got || *got == 0)
      break;
    framer.feed({buffer.data(), *got}, applyLine);
  }
  if (stale)
    return;
  framer.finish(applyLine);
  if (stale)
    return;
  {
    std::scoped_lock stateLock(shared->lock);
    if (shared->state.generation != generation)
      return;
    snapshot(shared->state, step.before);
    applyChannelEnd(shared->state);
    snapshot(shared->state, step.after);
  }
  tell(SupportStep::Kind::ChannelEnd, std::nullopt);
}

}  // namespace hx
