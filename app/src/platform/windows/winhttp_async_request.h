// A WinHTTP request in asynchronous mode, taken one step at a time by the calling thread, which waits for
// each step's completion with a limit of its own. WinHTTP's own time-outs are set once per step and count
// per socket operation (a trickle of bytes renews them, a proxy script or a name lookup runs inside the
// send), so they cannot end an exchange at its deadline; the wait here can, wherever WinHTTP is in the step.
// A step given up on is ended by closing the request handle, as WinHTTP documents for asynchronous requests.
#pragma once

#include <windows.h>
// winhttp.h needs the types of windows.h first.
#include <winhttp.h>

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace hx::platform {

struct StepEnd {
  bool late = false;  // not done within its limit
  DWORD error = 0;    // the step's failure; 0 when done
  DWORD size = 0;     // the bytes available or read, for those steps
};

class WinHttpAsyncRequest {
 public:
  // Takes over a request handle opened on an asynchronous session (none: the opening failed), and closes it
  // in any case. Failure: WinHTTP's error code.
  static std::expected<WinHttpAsyncRequest, DWORD> adopt(HINTERNET request);
  WinHttpAsyncRequest(WinHttpAsyncRequest&& other) noexcept;
  WinHttpAsyncRequest& operator=(WinHttpAsyncRequest&&) = delete;
  WinHttpAsyncRequest(const WinHttpAsyncRequest&) = delete;
  ~WinHttpAsyncRequest();

  HINTERNET handle() const { return request_; }
  // The value WinHttpSendRequest must pass on as its context, or the callbacks would lose their record.
  DWORD_PTR context() const { return context_; }

  // Memory that WinHTTP reads or fills while a step is under way, and may still touch after the step was
  // given up on: it lives until the handle's last callback.
  std::string& sentBody();
  std::wstring& sentHeaders();
  std::span<char> readBuffer();

  // Starts a step (a WinHTTP call on the handle, true when started) and waits at most limitMs for it.
  StepEnd run(const std::function<BOOL(HINTERNET)>& start, int limitMs);

 private:
  struct Shared;
  WinHttpAsyncRequest(HINTERNET request, DWORD_PTR context, std::shared_ptr<Shared> shared);

  HINTERNET request_ = nullptr;
  DWORD_PTR context_ = 0;
  std::shared_ptr<Shared> shared_;
};

}  // namespace hx::platform
