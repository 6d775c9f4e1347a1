// The event loop on the GLib main loop that GTK runs on; the application's events arrive through a
// custom source fed by a thread-safe queue.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/event_loop.h"

namespace hx::platform {

namespace {

// Work that another thread asked the loop's thread to do, and waits for.
struct LoopCall {
  const std::function<void()>* work = nullptr;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
};

struct EventQueue {
  std::mutex lock;
  std::deque<AppEvent> events;
  std::deque<std::shared_ptr<LoopCall>> calls;
  bool ended = false;
  bool held = false;
  GMainContext* context = nullptr;
};

class GlibEventPort final : public EventLoopPort {
 public:
  explicit GlibEventPort(std::shared_ptr<EventQueue> queue) : queue_(std::move(queue)) {}

  bool post(AppEvent event) override {
    {
      std::lock_guard guard(queue_->lock);
      if (queue_->ended)
        return false;
      queue_->events.push_back(std::move(event));
    }
    g_main_context_wakeup(queue_->context);
    return true;
  }

 private:
  std::shared_ptr<EventQueue> queue_;
};

class GlibEventLoop;

struct AppEventSource {
  GSource base;
  GlibEventLoop* loop;
};

class GlibEventLoop final : public EventLoop {
 public:
  GlibEventLoop() : queue_(std::make_shared<EventQueue>()) {
    queue_->context = g_main_context_default();
    static GSourceFuncs functions{
        &AppEventSource_prepare, &AppEventSource_check, &AppEventSource_dispatch, nullptr, nullptr, nullptr};
    source_ = g_source_new(&functions, sizeof(AppEventSource));
    reinterpret_cast<AppEventSource*>(source_)->loop = this;
    g_source_attach(source_, queue_->context);
    mainLoop_ = g_main_loop_new(queue_->context, FALSE);
  }

  ~GlibEventLoop() override {
    {
      std::lock_guard guard(queue_->lock);
      queue_->ended = true;
      queue_->events.clear();
    }
    g_source_destroy(source_);
    g_source_unref(source_);
    if (wakeUpTimer_ != 0)
      g_source_remove(wakeUpTimer_);
    g_main_loop_unref(mainLoop_);
  }

  EventLoopProxy proxy() override { return std::make_shared<GlibEventPort>(queue_); }

  int run(const std::function<std::optional<int>(LoopInput)>& handle,
          const std::function<bool()>& wantsWakeUps) override {
    handle_ = &handle;
    wantsWakeUps_ = &wantsWakeUps;
    // A loop that wants wake-ups from the start gets them even before its first input.
    armWakeUps();
    g_main_loop_run(mainLoop_);
    handle_ = nullptr;
    wantsWakeUps_ = nullptr;
    std::lock_guard guard(queue_->lock);
    queue_->ended = true;
    return exitStatus_.value_or(0);
  }

  void deliverCloseRequest() override { deliver(CloseRequested{}); }

  void holdAppEvents(bool held) override {
    {
      std::lock_guard guard(queue_->lock);
      queue_->held = held;
    }
    g_main_context_wakeup(queue_->context);
  }

  void runOnLoopThread(const std::function<void()>& work) override {
    if (g_main_context_is_owner(queue_->context)) {
      work();
      return;
    }
    // The call travels through the queue's lock, so its hand-over is ordered by a lock this code owns.
    auto call = std::make_shared<LoopCall>();
    call->work = &work;
    {
      std::lock_guard guard(queue_->lock);
      queue_->calls.push_back(call);
    }
    // Not g_main_context_invoke: while no thread runs the loop it would call the work right here.
    GSource* idle = g_idle_source_new();
    g_source_set_priority(idle, G_PRIORITY_DEFAULT);
    g_source_set_callback(idle, &GlibEventLoop::runOneCall, this, nullptr);
    g_source_attach(idle, queue_->context);
    g_source_unref(idle);
    std::unique_lock guard(call->lock);
    call->finished.wait(guard, [&] { return call->done; });
  }

  void onSignal(int signalNumber, std::function<void()> action) override {
    auto* stored = new std::function<void()>(std::move(action));
    g_unix_signal_add_full(
        G_PRIORITY_DEFAULT, signalNumber,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_CONTINUE;
        },
        stored, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  static gboolean runOneCall(gpointer self) {
    auto* loop = static_cast<GlibEventLoop*>(self);
    std::shared_ptr<LoopCall> call;
    {
      std::lock_guard guard(loop->queue_->lock);
      if (loop->queue_->calls.empty())
        return G_SOURCE_REMOVE;
      call = std::move(loop->queue_->calls.front());
      loop->queue_->calls.pop_front();
    }
    (*call->work)();
    // Told under the lock, so the waiting caller cannot end the call while it is still being told.
    std::lock_guard guard(call->lock);
    call->done = true;
    call->finished.notify_one();
    return G_SOURCE_REMOVE;
  }

  // The custom source's callbacks.
  static gboolean AppEventSource_prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<AppEventSource*>(source)->loop->hasEventReady();
  }
  static gboolean AppEventSource_check(GSource* source) {
    return reinterpret_cast<AppEventSource*>(source)->loop->hasEventReady();
  }
  static gboolean AppEventSource_dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<AppEventSource*>(source)->loop->dispatchOne();
    return G_SOURCE_CONTINUE;
  }

 private:
  bool hasEventReady() {
    std::lock_guard guard(queue_->lock);
    return !queue_->held && !queue_->events.empty() && handle_ != nullptr;
  }

  // One event per dispatch, so the window library's own events interleave with ours.
  void dispatchOne() {
    std::optional<AppEvent> event;
    {
      std::lock_guard guard(queue_->lock);
      if (queue_->held || queue_->events.empty())
        return;
      event = std::move(queue_->events.front());
      queue_->events.pop_front();
    }
    deliver(std::move(*event));
  }

  void deliver(LoopInput input) {
    if (handle_ == nullptr || exitStatus_)
      return;
    if (auto status = (*handle_)(std::move(input))) {
      exitStatus_ = status;
      g_main_loop_quit(mainLoop_);
      return;
    }
    armWakeUps();
  }

  void armWakeUps() {
    if (wakeUpTimer_ != 0 || wantsWakeUps_ == nullptr || !(*wantsWakeUps_)())
      return;
    wakeUpTimer_ = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GlibEventLoop*>(data);
          self->wakeUpTimer_ = 0;
          self->deliver(WakeUp{});  // re-arms while still wanted
          return G_SOURCE_REMOVE;
        },
        this);
  }

  std::shared_ptr<EventQueue> queue_;
  GSource* source_ = nullptr;
  GMainLoop* mainLoop_ = nullptr;
  guint wakeUpTimer_ = 0;
  const std::function<std::optional<int>(LoopInput)>* handle_ = nullptr;
  const std::function<bool()>* wantsWakeUps_ = nullptr;
  std::optional<int> exitStatus_;
};

}  // namespace

Result<std::unique_ptr<EventLoop>> createEventLoop() {
  if (!gtk_init_check(nullptr, nullptr))
    return failure("couldn't open the display");
  return std::unique_ptr<EventLoop>(std::make_unique<GlibEventLoop>());
}

}  // namespace hx::platform
