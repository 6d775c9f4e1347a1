// The main thread's event loop: the window library's events and the application's own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "common/app_event.h"
#include "common/event_loop_proxy.h"
#include "common/result.h"

namespace hx::platform {

// What the loop hands to its handler, one at a time and in order.
struct CloseRequested {};  // the main window's close button
struct WakeUp {};          // a timed wake-up without any event
using LoopInput = std::variant<AppEvent, CloseRequested, WakeUp>;

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // The handle that other threads post through. Posting fails once the loop has ended.
  virtual EventLoopProxy proxy() = 0;

  // Runs on this thread until `handle` returns an exit status, and returns it. While `wantsWakeUps` holds
  // after an input, the loop wakes at least every 100 milliseconds with `WakeUp`.
  virtual int run(const std::function<std::optional<int>(LoopInput)>& handle,
                  const std::function<bool()>& wantsWakeUps) = 0;

  // Hands a close request to the running handler (the window's close button calls this).
  virtual void deliverCloseRequest() = 0;

  // While held, posted events wait in the queue (a modal dialog must not let them run underneath it).
  virtual void holdAppEvents(bool held) = 0;

  // From another thread: runs the work on the loop's thread as soon as it is free, and waits for it.
  virtual void runOnLoopThread(const std::function<void()>& work) = 0;

  // Runs the action on the loop's thread whenever the process receives the signal.
  virtual void onSignal(int signalNumber, std::function<void()> action) = 0;
};

// Initialises the window library on this thread, which becomes the loop's thread. Fails without a display.
Result<std::unique_ptr<EventLoop>> createEventLoop();

}  // namespace hx::platform
