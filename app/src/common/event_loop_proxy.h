// The thread-safe handle through which other threads reach the main event loop.
#pragma once

#include <memory>

#include "common/app_event.h"

namespace hx {

class EventLoopPort {
 public:
  virtual ~EventLoopPort() = default;
  // Appends the event to the loop's queue and wakes the loop. False once the loop has ended.
  virtual bool post(AppEvent event) = 0;
};

// Cloned (copied) into every thread that posts; the loop behind it outlives no clone's use of it.
using EventLoopProxy = std::shared_ptr<EventLoopPort>;

}  // namespace hx
