// The shared records that request handlers work on, created once at start-up.
//
// Lock order: the Quick Support process lock comes before the agent lock and the Quick Support state lock
// (support/mayday_process.h); the state lock is never held while another is taken. The session and agent
// locks are held together only on the general worker to build a status record. No lock is held during a
// network call. The Quick Support history's own lock is taken after the others are let go, or under the
// process lock alone (close and quit), and nothing else is taken while it is held but its file's lock.
#pragma once

#include <memory>

#include "agent/agent_process_holder.h"
#include "service/account_session_holder.h"
#include "support/mayday_process.h"
#include "support/support_history.h"

namespace hx {

struct Holders {
  std::shared_ptr<AccountSessionHolder> session;
  std::shared_ptr<AgentProcessHolder> agent;
  std::shared_ptr<MaydayProcess> mayday;
  // The local history of Quick Support; none where nothing keeps one (most tests).
  std::shared_ptr<SupportHistory> history{};
};

}  // namespace hx
