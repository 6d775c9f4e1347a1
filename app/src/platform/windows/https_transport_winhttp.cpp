// HTTPS on WinHTTP, one asynchronous session per exchange taken a step at a time. The overall deadline is
// kept by waiting for each step at most the time that is left, and giving it up there (resolving, a proxy
// script, connecting and a trickled handshake included), and by checking the clock between the body's pieces;
// a stall limit by waiting one stall window per step, and checking the rate between the body's pieces.
#include <windows.h>
// winhttp.h needs the types of windows.h first.
#include <winhttp.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <span>

#include "common/unsigned_decimal.h"
#include "platform/https_transport.h"
#include "platform/windows/crack_url.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/winhttp_async_request.h"

namespace hx::platform {

namespace {

constexpr int kConnectLimitMs = 30'000;
// WINHTTP_OPTION_TCP_KEEPALIVE and its value, mstcpip.h's tcp_keepalive, which mingw-w64's winhttp.h does
// not name yet.
constexpr DWORD kTcpKeepAliveOption = 152;
struct TcpKeepAlive {
  ULONG on;
  ULONG idleMs;
  ULONG intervalMs;
};
constexpr ULONG kKeepAliveIdleMs = 30'000;
constexpr ULONG kKeepAliveIntervalMs = 15'000;

struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// WinHTTP's own errors have their texts in winhttp.dll, not in the system's table.
std::string winHttpErrorText(DWORD code) {
  const bool own = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST;
  return systemErrorText(code, own ? GetModuleHandleW(L"winhttp.dll") : nullptr);
}

std::unexpected<std::string> lastError() {
  return failure(winHttpErrorText(GetLastError()));
}

std::optional<std::uint64_t> declaredLength(HINTERNET request) {
  wchar_t text[32];
  DWORD size = sizeof(text);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  std::string value = utf8Text(std::wstring_view(text, size / sizeof(wchar_t)));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.erase(value.begin());
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.pop_back();
  return unsignedDecimal(value);
}

// The Location header, sized by a first query; empty when there is none.
std::string locationHeader(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
    return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return {};
  text.resize(size / sizeof(wchar_t));
  return utf8Text(text);
}

// The bounds of one exchange: an overall deadline, a stall limit, or both. Every blocking step gets a limit
// of its own (never WinHTTP's "no limit"): the time left, or one stall window, or kUnboundedStepMs.
class Bounds {
 public:
  Bounds(std::optional<std::chrono::milliseconds> limit, std::optional<StallLimit> stall)
      : limit_(limit), stall_(stall), start_(std::chrono::steady_clock::now()) {
    if (stall_)
      pace_.emplace(*stall_, start_);
  }
  bool passed() const { return limit_ && elapsed() >= *limit_; }
  // What a blocking step may take, at least 1 ms (0 would mean no limit to WinHTTP).
  int stepLimitMs(int otherwise) const {
    const int step =
        stall_ ? static_cast<int>(std::chrono::milliseconds(stall_->window).count()) : kUnboundedStepMs;
    const int most = std::min(otherwise, step);
    if (!limit_)
      return most;
    const auto left = (*limit_ - elapsed()).count();
    return static_cast<int>(std::clamp<long long>(left, 1, most));
  }
  // Counts a piece of the body; false once a whole stall window passed with fewer bytes than it asks for.
  bool keepsPace(std::uint64_t got) { return !pace_ || pace_->keepsPace(got); }
  // A step that ran out of time: past the deadline, or a stall.
  std::string timedOut() const {
    if (!limit_ && pace_)
      return pace_->tooSlow();
    return "Operation timed out after " + std::to_string(elapsed().count()) + " milliseconds";
  }
  // Only with a stall limit: keepsPace never fails without one.
  std::string tooSlow() const { return pace_->tooSlow(); }

 private:
  // A call with neither bound still never waits without end in one step.
  static constexpr int kUnboundedStepMs = 60'000;

  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  }
  std::optional<std::chrono::milliseconds> limit_;
  std::optional<StallLimit> stall_;
  std::chrono::steady_clock::time_point start_;
  std::optional<StallWatch> pace_;
};

// WSAETIMEDOUT: Wine's WinHTTP passes the socket's own time-out code on instead of its own.
constexpr DWORD kSocketTimedOut = 10060;

// The failure of a step: a time-out, WinHTTP's own or the wait's, is reported as such, with the time it took.
std::unexpected<std::string> stepFailure(const Bounds& bounds, const StepEnd& end) {
  if (end.late || end.error == ERROR_WINHTTP_TIMEOUT || end.error == kSocketTimedOut)
    return failure(bounds.timedOut());
  return failure(winHttpErrorText(end.error));
}

// What the wait for a step's completion may take: the step's own limit.
int waitLimitMs(const Bounds& bounds) {
  return bounds.stepLimitMs(std::numeric_limits<int>::max());
}

// Name resolution, sending and receiving each get the step limit; connecting gets the connect limit at most.
// The wait for the response's headers has a limit of its own, apart from the receive limit of each read.
void limitNextSteps(HINTERNET request, const Bounds& bounds) {
  int limit = bounds.stepLimitMs(std::numeric_limits<int>::max());
  WinHttpSetTimeouts(request, limit, bounds.stepLimitMs(kConnectLimitMs), limit, limit);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &limit, sizeof(limit));
}

// Keep-alive probes find a peer that vanished on an idle connection. The option came with Windows 10
// 2004; where WinHTTP does not know it (older systems, Wine) the call fails and the bounds above still hold.
void askForKeepAlive(HINTERNET session) {
  TcpKeepAlive probes{1, kKeepAliveIdleMs, kKeepAliveIntervalMs};
  WinHttpSetOption(session, kTcpKeepAliveOption, &probes, sizeof(probes));
}

}  // namespace

Result<HttpsReply> sendHttpsRequest(const HttpsRequest& call) {
  Bounds bounds(call.deadline, call.stall);
  const auto parts = crackUrl(wideText(call.url));
  if (!parts)
    return lastError();
  if (parts->scheme != INTERNET_SCHEME_HTTPS)
    return failure("only https addresses are used");
  std::wstring target = parts->path + parts->extra;
  if (target.empty())
    target = L"/";

  // The user's own proxy settings and automatic configuration (Windows 8.1 and later), as a browser would
  // use them; the older default-proxy type reads only the machine's WinHTTP setting, which most proxied
  // networks leave empty. Where the system does not know the automatic type, the default one is used.
  InternetHandle session(WinHttpOpen(L"Halvex", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!session && GetLastError() == ERROR_INVALID_PARAMETER)
    session.reset(WinHttpOpen(L"Halvex", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!session)
    return lastError();
  askForKeepAlive(session.get());
  // TLS 1.2 and later only, as the service speaks them.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols))) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols));
  }
  InternetHandle connection(WinHttpConnect(session.get(), parts->host.c_str(), parts->port, 0));
  if (!connection)
    return lastError();
  const std::wstring method = wideText(call.method);
  auto request = WinHttpAsyncRequest::adopt(
      WinHttpOpenRequest(connection.get(), method.c_str(), target.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request)
    return failure(winHttpErrorText(request.error()));
  HINTERNET handle = request->handle();
  DWORD never = WINHTTP_DISABLE_REDIRECTS;
  if (!WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &never, sizeof(never)))
    return lastError();

  std::wstring& headers = request->sentHeaders();
  for (const auto& [name, value] : call.headers)
    headers += wideText(name) + L": " + wideText(value) + L"\r\n";
  std::string& body = request->sentBody();
  body = call.body;
  const DWORD bodySize = static_cast<DWORD>(body.size());
  const DWORD_PTR context = request->context();
  limitNextSteps(handle, bounds);
  StepEnd end = request->run(
      [&](HINTERNET started) {
        return WinHttpSendRequest(started, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                  static_cast<DWORD>(headers.size()),
                                  body.empty() ? WINHTTP_NO_REQUEST_DATA : body.data(), bodySize, bodySize,
                                  context);
      },
      waitLimitMs(bounds));
  if (end.late || end.error != 0)
    return stepFailure(bounds, end);
  limitNextSteps(handle, bounds);
  end = request->run([](HINTERNET started) { return WinHttpReceiveResponse(started, nullptr); },
                     waitLimitMs(bounds));
  if (end.late || end.error != 0)
    return stepFailure(bounds, end);

  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return lastError();
  const std::optional<std::uint64_t> declared = declaredLength(handle);
  HttpsReply reply{static_cast<long>(status), locationHeader(handle)};
  if (call.onHead && !call.onHead(static_cast<long>(status), declared))
    return failure("the transfer was stopped by the program");

  const std::span<char> buffer = request->readBuffer();
  std::uint64_t received = 0;
  for (;;) {
    if (bounds.passed())
      return failure(bounds.timedOut());
    limitNextSteps(handle, bounds);
    // Only what has arrived is read: Wine's read waits to fill the whole buffer, each wait within the
    // receive limit, so a trickle would hold one read for minutes before the rate could be checked.
    end = request->run([](HINTERNET started) { return WinHttpQueryDataAvailable(started, nullptr); },
                       waitLimitMs(bounds));
    if (end.late || end.error != 0)
      return stepFailure(bounds, end);
    if (end.size == 0)
      break;
    const DWORD wanted = std::min(end.size, static_cast<DWORD>(buffer.size()));
    end = request->run(
        [&](HINTERNET started) { return WinHttpReadData(started, buffer.data(), wanted, nullptr); },
        waitLimitMs(bounds));
    if (end.late || end.error != 0)
      return stepFailure(bounds, end);
    if (end.size == 0)
      break;
    received += end.size;
    if (!bounds.keepsPace(end.size))
      return failure(bounds.tooSlow());
    if (call.onBody && !call.onBody(std::string_view(buffer.data(), end.size)))
      return failure("the transfer was stopped by the program");
  }
  // A connection that closes early can look like the end of the body; the declared length tells.
  if (declared && received < *declared)
    return failure("the answer was cut short after " + std::to_string(received) + " of " +
                   std::to_string(*declared) + " bytes");
  return reply;
}

}  // namespace hx::platform
