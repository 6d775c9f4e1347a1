// HTTPS on WinHTTP. Blocking calls on one session per exchange; the overall deadline is kept by giving
// each blocking step only the time that is left, and checking the clock between the body's pieces.
#include <windows.h>
// winhttp.h needs the types of windows.h first.
#include <winhttp.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "common/unsigned_decimal.h"
#include "platform/https_transport.h"
#include "platform/windows/crack_url.h"
#include "platform/windows/wide_text.h"

namespace hx::platform {

namespace {

constexpr int kConnectLimitMs = 30'000;
constexpr DWORD kMaxRedirects = 10;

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

class Deadline {
 public:
  explicit Deadline(std::optional<std::chrono::milliseconds> limit)
      : limit_(limit), start_(std::chrono::steady_clock::now()) {}
  bool passed() const { return limit_ && elapsed() >= *limit_; }
  // What a blocking step may take: the time left, at least 1 ms (0 would mean no limit to WinHTTP).
  int stepLimitMs(int otherwise) const {
    if (!limit_)
      return otherwise;
    const auto left = (*limit_ - elapsed()).count();
    return static_cast<int>(std::clamp<long long>(left, 1, otherwise));
  }
  std::string timedOut() const {
    return "Operation timed out after " + std::to_string(elapsed().count()) + " milliseconds";
  }

 private:
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  }
  std::optional<std::chrono::milliseconds> limit_;
  std::chrono::steady_clock::time_point start_;
};

// WSAETIMEDOUT: Wine's WinHTTP passes the socket's own time-out code on instead of its own.
constexpr DWORD kSocketTimedOut = 10060;

// The failure of a blocking step: a time-out is reported as such, with the time it took.
std::unexpected<std::string> stepFailure(const Deadline& deadline) {
  const DWORD code = GetLastError();
  if (code == ERROR_WINHTTP_TIMEOUT || code == kSocketTimedOut)
    return failure(deadline.timedOut());
  return failure(winHttpErrorText(code));
}

// The wait for the response's headers has a limit of its own, apart from the receive limit of each read.
void limitNextSteps(HINTERNET request, const Deadline& deadline) {
  int limit = deadline.stepLimitMs(std::numeric_limits<int>::max());
  WinHttpSetTimeouts(request, limit, deadline.stepLimitMs(kConnectLimitMs), limit, limit);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &limit, sizeof(limit));
}

}  // namespace

Result<long> sendHttpsRequest(const HttpsRequest& call) {
  const Deadline deadline(call.deadline);
  const auto parts = crackUrl(wideText(call.url));
  if (!parts)
    return lastError();
  if (parts->scheme != INTERNET_SCHEME_HTTPS)
    return failure("only https addresses are used");
  std::wstring target = parts->path + parts->extra;
  if (target.empty())
    target = L"/";

  InternetHandle session(WinHttpOpen(L"Halvex", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session)
    return lastError();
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
  InternetHandle request(WinHttpOpenRequest(connection.get(), method.c_str(), target.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE));
  if (!request)
    return lastError();
  if (call.followRedirects) {
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    DWORD most = kMaxRedirects;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &most, sizeof(most));
  } else {
    DWORD never = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &never, sizeof(never));
  }

  std::wstring headers;
  for (const auto& [name, value] : call.headers)
    headers += wideText(name) + L": " + wideText(value) + L"\r\n";
  limitNextSteps(request.get(), deadline);
  const DWORD bodySize = static_cast<DWORD>(call.body.size());
  if (!WinHttpSendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(headers.size()),
                          call.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(call.body.data()),
                          bodySize, bodySize, 0))
    return stepFailure(deadline);
  limitNextSteps(request.get(), deadline);
  if (!WinHttpReceiveResponse(request.get(), nullptr))
    return stepFailure(deadline);

  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return lastError();
  const std::optional<std::uint64_t> declared = declaredLength(request.get());
  if (call.onHead && !call.onHead(static_cast<long>(status), declared))
    return failure("the transfer was stopped by the program");

  std::vector<char> buffer(64 * 1024);
  std::uint64_t received = 0;
  for (;;) {
    if (deadline.passed())
      return failure(deadline.timedOut());
    limitNextSteps(request.get(), deadline);
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got))
      return stepFailure(deadline);
    if (got == 0)
      break;
    received += got;
    if (call.onBody && !call.onBody(std::string_view(buffer.data(), got)))
      return failure("the transfer was stopped by the program");
  }
  // A connection that closes early can look like the end of the body; the declared length tells.
  if (declared && received < *declared)
    return failure("the answer was cut short after " + std::to_string(received) + " of " +
                   std::to_string(*declared) + " bytes");
  return static_cast<long>(status);
}

}  // namespace hx::platform
