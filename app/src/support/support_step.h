// What the support reader tells an observer at each of its steps: its start, each line, and the end of the
// channel, with the state as the step found it (holding the answers and stops that requests made since the
// previous step) and as it left it. A snapshot keeps what a record of the attempt needs, never the
// invitation's code, link or picture.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/event_line_match.h"
#include "support/mayday_state.h"

namespace hx {

struct SupportSnapshot {
  // The question put before the user.
  struct Question {
    std::string requestId{};
    std::string approvalNonce{};
    std::string stage{};
    std::string helperEmail{};
    bool helperVerified = false;
    std::uint64_t expiresAt = 0;
  };
  // The request being authorised, with the answers given so far.
  struct Request {
    std::string requestId{};
    std::string approvalNonce{};
    bool viewAllowed = false;
    ControlDecision controlDecision = ControlDecision::Undecided;
  };

  std::uint64_t generation = 0;
  std::string access{};
  std::string phase{};
  bool stopping = false;
  bool revoked = false;
  std::uint64_t inviteExpiresAt = 0;
  std::optional<Question> question{};
  std::optional<Request> request{};
  std::optional<std::string> session{};
  std::vector<std::string> activeScopes{};
};

// Taken under the state lock.
SupportSnapshot snapshotOf(const MaydayState& state);

struct SupportStep {
  enum class Kind { Started, Line, ChannelEnd };
  Kind kind = Kind::Line;
  // The marker of the line; none for a malformed or unrecognised one, and for the other kinds.
  std::optional<SupportEventKind> event{};
  SupportSnapshot before{};
  SupportSnapshot after{};
  std::uint64_t nowMs = 0;
};

// Called by the support reader after it has let the state lock go.
using SupportObserver = std::function<void(const SupportStep&)>;

}  // namespace hx
