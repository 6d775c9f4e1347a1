// An event-loop port that hands events to a channel, for loops that drain it themselves
// (the headless bridge tool) and for tests that read what the workers posted.
#pragma once

#include "common/channel.h"
#include "common/event_loop_proxy.h"

namespace hx {

class QueuedEventPort final : public EventLoopPort {
 public:
  explicit QueuedEventPort(Sender<AppEvent> events) : events_(std::move(events)) {}
  bool post(AppEvent event) override { return events_.send(std::move(event)); }

 private:
  Sender<AppEvent> events_;
};

}  // namespace hx
