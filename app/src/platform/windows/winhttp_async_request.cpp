/*
 * Turns WinHTTP's callbacks into blocking steps: run() clears the done flag, starts one call and
 * sleeps until a callback records the end or the limit passes. The record has two owners, the
 * request object and a heap-allocated pointer whose address travels as the handle's context. Steps
 * must follow one another, as they share one flag, one result and one read buffer.
 */
#include "platform/windows/winhttp_async_request.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace hx::platform {

namespace {
constexpr std::size_t kReadBufferSize = 64 * 1024;
// The HANDLES flag brings HANDLE_CLOSING, without which onStatus would never drop WinHTTP's
// reference.
constexpr DWORD kNotifications = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES;
}  // namespace

// What the callbacks and the stepping thread share. WinHTTP holds a reference of its own through the
// handle's context, dropped at the handle's last callback, so a callback that comes after the caller has
// gone still finds it.
struct WinHttpAsyncRequest::Shared {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  StepEnd end;
  std::string body;
  std::wstring headers;
  std::vector<char> buffer = std::vector<char>(kReadBufferSize);

  void finish(DWORD error, DWORD size) {
    {
      std::lock_guard guard(lock);
      done = true;
      end = StepEnd{false, error, size};
    }
    changed.notify_all();
  }

  static void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                DWORD length) {
    auto* held = reinterpret_cast<std::shared_ptr<Shared>*>(context);
    if (held == nullptr)
      return;
    Shared& shared = **held;
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        shared.finish(0, 0);
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        // The count comes through the pointer here but in `length` for a finished read: 1500 bytes
        // read end as {false, 0, 1500}. Zero means the body has ended.
        shared.finish(0, *static_cast<DWORD*>(information));
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        shared.finish(0, length);
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        shared.finish(static_cast<WINHTTP_ASYNC_RESULT*>(information)->dwError, 0);
        break;
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        // Frees this reference only; the record goes with its last owner.
        delete held;
        break;
      default:
        break;
    }
  }
};

std::expected<WinHttpAsyncRequest, DWORD> WinHttpAsyncRequest::adopt(HINTERNET request) {
  if (request == nullptr)
    return std::unexpected(GetLastError());
  auto shared = std::make_shared<Shared>();
  auto* held = new std::shared_ptr<Shared>(shared);
  auto context = reinterpret_cast<DWORD_PTR>(held);
  // The context is set before the callback, so that no notification arrives without its record.
  const bool watched = WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)) &&
                       WinHttpSetStatusCallback(request, &Shared::onStatus, kNotifications, 0) !=
                           WINHTTP_INVALID_STATUS_CALLBACK;
  if (!watched) {
    // Read first, as closing the handle may overwrite it.
    const DWORD code = GetLastError();
    // No callback is set, so none will ever drop WinHTTP's reference.
    WinHttpCloseHandle(request);
    delete held;
    return std::unexpected(code);
  }
  return WinHttpAsyncRequest(request, context, std::move(shared));
}

WinHttpAsyncRequest::WinHttpAsyncRequest(HINTERNET request, DWORD_PTR context, std::shared_ptr<Shared> shared)
    : request_(request), context_(context), shared_(std::move(shared)) {}

WinHttpAsyncRequest::WinHttpAsyncRequest(WinHttpAsyncRequest&& other) noexcept
    : request_(std::exchange(other.request_, nullptr)),
      context_(std::exchange(other.context_, 0)),
      shared_(std::move(other.shared_)) {}

// Ends a step still under way; the handle's last callback comes later, on a thread of WinHTTP's.
WinHttpAsyncRequest::~WinHttpAsyncRequest() {
  if (request_ != nullptr)
    WinHttpCloseHandle(request_);
}

std::string& WinHttpAsyncRequest::sentBody() {
  return shared_->body;
}

std::wstring& WinHttpAsyncRequest::sentHeaders() {
  return shared_->headers;
}

std::span<char> WinHttpAsyncRequest::readBuffer() {
  return shared_->buffer;
}

StepEnd WinHttpAsyncRequest::run(const std::function<BOOL(HINTERNET)>& start, int limitMs) {
  {
    std::lock_guard guard(shared_->lock);
    // Cleared before the start, because the completion may come before start returns; clearing
    // later would lose it and wait out the limit.
    shared_->done = false;
  }
  // Called without the lock: a callback made on this same thread would deadlock in finish().
  if (!start(request_))
    return StepEnd{false, GetLastError(), 0};
  std::unique_lock guard(shared_->lock);
  // Returns at once if the step has already ended. After a late result no further step may run, as
  // the old completion could pass for the new one's.
  if (!shared_->changed.wait_for(guard, std::chrono::milliseconds(limitMs), [this] { return shared_->done; }))
    return StepEnd{true, 0, 0};
  return shared_->end;
}

}  // namespace hx::platform
