// Service calls on libcurl.
#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>

#include "build_settings.h"
#include "common/ascii_case.h"
#include "common/unsigned_decimal.h"
#include "service/service_client.h"
#include "service/service_outcome.h"

namespace hx {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
// Probes on an idle connection find a peer that vanished without a word (a dropped link, a suspended
// laptop) long before any time limit would.
constexpr long kKeepAliveIdleSeconds = 30;
constexpr long kKeepAliveIntervalSeconds = 15;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Development builds trust their CA in addition to the system's roots. Debian's libcurl (GnuTLS) takes the
// roots from its CA folder and loads a named CA file beside them, so naming the development CA adds it. A CA
// file that can't be read yet (it is made at test or demo time) is looked for again on the next call.
void trustDevelopmentCa(CURL* curl) {
  if (settings::kDevCaFile.empty())
    return;
  const std::string file(settings::kDevCaFile);
  if (std::ifstream(file).good())
    curl_easy_setopt(curl, CURLOPT_CAINFO, file.c_str());
}

struct Transfer {
  CURL* handle = nullptr;
  const ServiceCall* call = nullptr;
  ServiceResponse response;
  std::optional<std::uint64_t> declaredLength;
  std::optional<StallWatch> pace;  // with a stall limit
  std::uint64_t movedSoFar = 0;    // bytes sent and received, as the pace last saw them
  bool stalled = false;
};

// libcurl's own low-speed check weighs its recent speed, which a burst of a few KiB now and then keeps
// above the limit for ever; the pace is weighed over whole windows instead, as on every system. libcurl
// calls this about once a second even while nothing arrives, so a silence ends the transfer too.
int watchPace(void* userdata, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const auto moved = static_cast<std::uint64_t>(received) + static_cast<std::uint64_t>(sent);
  const std::uint64_t got = moved - std::min(moved, transfer->movedSoFar);
  transfer->movedSoFar = std::max(moved, transfer->movedSoFar);
  if (transfer->pace->keepsPace(got))
    return 0;
  transfer->stalled = true;
  return 1;
}

// Header lines one at a time; the empty line that ends a response's headers hands them to onResponseHead.
size_t receiveHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200)
      return length;  // an interim answer; the final one follows
    const bool go = transfer->call->onResponseHead(status, transfer->declaredLength);
    transfer->declaredLength.reset();
    return go ? length : 0;
  }
  constexpr std::string_view kName = "content-length:";
  if (line.size() >= kName.size() && asciiLowercase(std::string(line.substr(0, kName.size()))) == kName) {
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
      value.remove_suffix(1);
    transfer->declaredLength = unsignedDecimal(value);
  }
  return length;
}

size_t receiveBody(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const size_t length = size * count;
  const std::string_view piece(data, length);
  if (transfer->call->bodySink) {
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 400)
      return transfer->call->bodySink(piece) ? length : 0;
    const size_t room = kFailureBodyLimit - std::min(kFailureBodyLimit, transfer->response.body.size());
    transfer->response.body.append(piece.substr(0, room));
    return length;
  }
  return keepAnswerPiece(transfer->response, piece) ? length : 0;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

ServiceOutcome performServiceExchange(const ServiceCall& call) {
  initCurlOnce();
  if (!tokenCanBeSent(call.token))
    return transportFailure(std::string(kUnsendableToken));
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle)
    return transportFailure("the HTTPS client could not start");
  CURL* curl = handle.get();
  Transfer transfer;
  transfer.handle = curl;
  transfer.call = &call;
  char errorText[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
  if (call.deadline)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(call.deadline->count()));
  // Counted from the request on, so it also ends a server that accepts and never answers.
  if (call.stall) {
    transfer.pace.emplace(*call.stall);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watchPace);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // Streamed bodies (the installer) arrive in pieces of up to 64 KiB, each hashed and written as it comes.
  if (call.bodySink)
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L);
  if (call.onResponseHead) {
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  }
  trustDevelopmentCa(curl);

  curl_slist* rawHeaders = nullptr;
  // An empty "Expect:" only stops the client from adding its own and waiting for a go-ahead.
  rawHeaders = curl_slist_append(rawHeaders, "Expect:");
  if (!call.token.empty())
    rawHeaders = curl_slist_append(rawHeaders, ("authorization: Bearer " + call.token).c_str());
  std::string bodyText;
  if (call.method == "POST") {
    if (call.body) {
      bodyText = call.body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      rawHeaders = curl_slist_append(rawHeaders, "Content-Type: application/json");
    }
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyText.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bodyText.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(rawHeaders);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = curl_easy_perform(curl);
  if (transfer.response.bodyOverLimit) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return classifyResponse(std::move(transfer.response));
  }
  if (transfer.stalled)
    return transportFailure(transfer.pace->tooSlow());
  if (code != CURLE_OK)
    return transportFailure(errorText[0] != '\0' ? std::string(errorText)
                                                 : std::string(curl_easy_strerror(code)));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  // Not followed, libcurl still resolves the target against the request's URL.
  const char* location = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
    transfer.response.location = location;
  return classifyResponse(std::move(transfer.response));
}

}  // namespace hx
