/*
 * Slows, pads, stalls or withholds answers on the HTTPS connections. shapeDelivery moves the
 * finished body out of the response into a shared ShapedBody and leaves a content provider behind;
 * the server library then calls that provider with a growing offset, and allowedNow decides from
 * the clock how many bytes may be out by then. hangUp holds a request with no answer instead. All
 * waits ask stillWanted, which combines a poll of the client's socket with the stopping flag that
 * endEveryWait sets.
 */
#include "answer_delivery.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace hx::devservice {

namespace {

constexpr std::size_t kPiece = 64 * 1024;
constexpr auto kWaitStep = std::chrono::milliseconds(50);

// A request without TLS gives -1, which clientGone counts as a client that has left, so waits on
// such a request end at once.
int socketOf(const httplib::Request& request) {
  return request.ssl != nullptr ? SSL_get_fd(request.ssl) : -1;
}

// Whether the client closed its end (or the connection broke): a stalled writer never learns it otherwise.
bool clientGone(int socket) {
  if (socket < 0)
    return true;
  // A timeout of 0 makes this a glance, not a wait. POLLRDHUP must be asked for; the other three
  // flags are reported by poll even when not requested.
  pollfd watch{socket, POLLRDHUP, 0};
  return poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Once set it stays set, so waits begun during the shutdown end at once too.
std::atomic<bool> stopping{false};

bool stillWanted(int socket) {
  return !stopping && !clientGone(socket);
}

// The answer being sent: its bytes, spaces after them up to `total`, and how much may go out by now.
struct ShapedBody {
  std::string bytes;
  std::uint64_t total = 0;
  std::int64_t stallAfter = -1;
  std::int64_t bytesPerSecond = 0;
  std::int64_t burstBytes = 0;
  int burstEveryMs = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  // Each limit can only lower the result, so the strictest one wins and it never exceeds total. At
  // 100 bytes per second, 250 ms after the start, 100 * 250 / 1000 = 25 bytes may be out.
  std::uint64_t allowedNow() const {
    std::uint64_t allowed = total;
    if (stallAfter >= 0)
      allowed = std::min<std::uint64_t>(allowed, static_cast<std::uint64_t>(stallAfter));
    const auto elapsed = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count());
    if (bytesPerSecond > 0)
      allowed = std::min<std::uint64_t>(allowed, static_cast<std::uint64_t>(bytesPerSecond) * elapsed / 1000);
    if (burstBytes > 0) {
      // The first burst is due at once, hence the 1: with a burst every 200 ms, 450 ms gives 1 + 2
      // = 3 bursts. burstEveryMs must not be 0 here, which parseFault ensures.
      const std::uint64_t bursts = 1 + elapsed / static_cast<std::uint64_t>(burstEveryMs);
      allowed = std::min<std::uint64_t>(allowed, static_cast<std::uint64_t>(burstBytes) * bursts);
    }
    return allowed;
  }

  // Writes what may go out from offset on; waits a little when nothing may yet. False ends the response.
  bool sendFrom(std::uint64_t offset, httplib::DataSink& sink, int socket) const {
    const std::uint64_t allowed = allowedNow();
    // A stalled body stays in this branch: allowed no longer grows, so each call sleeps one step
    // and looks at the client again.
    if (allowed <= offset) {
      std::this_thread::sleep_for(kWaitStep);
      return stillWanted(socket);
    }
    const std::uint64_t end = std::min<std::uint64_t>(allowed, offset + kPiece);
    // The piece starts as spaces and the real bytes are laid over its front. With bytes "abc",
    // total 8 and offset 2, six spaces are made and "c" replaces the first.
    std::string piece(end - offset, ' ');
    if (offset < bytes.size())
      bytes.copy(piece.data(), std::min<std::uint64_t>(bytes.size() - offset, piece.size()), offset);
    return sink.write(piece.data(), piece.size());
  }
};

}  // namespace

std::string nestedBody(const std::string& bodyTemplate, int depth) {
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  constexpr std::string_view kMarker = "@NESTED@";
  const auto at = bodyTemplate.find(kMarker);
  if (at == std::string::npos)
    return nested;
  return bodyTemplate.substr(0, at) + nested + bodyTemplate.substr(at + kMarker.size());
}

std::function<bool()> clientStillWaits(const httplib::Request& request) {
  // Only the socket number is captured, so the function holds no reference to the request.
  return [socket = socketOf(request)] { return stillWanted(socket); };
}

void endEveryWait() {
  stopping = true;
}

void hangUp(const httplib::Request& request, httplib::Response& response) {
  const int socket = socketOf(request);
  while (stillWanted(socket))
    std::this_thread::sleep_for(kWaitStep);
  // shutdown ends the traffic both ways but leaves the descriptor open, as the server library
  // still owns it.
  if (socket >= 0)
    shutdown(socket, SHUT_RDWR);
  response.status = 500;
}

void shapeDelivery(const Fault& fault, const httplib::Request& request, httplib::Response& response) {
  if (!fault.shapesDelivery())
    return;
  // The provider runs after this function has returned and must be copyable, so the body is
  // shared. Its clock starts here.
  auto body = std::make_shared<ShapedBody>();
  body->bytes = std::move(response.body);
  response.body.clear();
  body->total = std::max<std::uint64_t>(body->bytes.size(), static_cast<std::uint64_t>(fault.padTo));
  body->stallAfter = fault.stallAfter;
  body->bytesPerSecond = fault.bytesPerSecond;
  body->burstBytes = fault.burstBytes;
  body->burstEveryMs = fault.burstEveryMs;
  std::string type = response.get_header_value("Content-Type");
  // Setting a provider adds a Content-Type of its own; the old one would otherwise be sent as a
  // second header.
  response.headers.erase("Content-Type");
  if (type.empty())
    type = "application/json";
  const int socket = socketOf(request);
  if (fault.noLength) {
    response.set_chunked_content_provider(type, [body, socket](std::size_t offset, httplib::DataSink& sink) {
      // Without a length the library can't tell where the body ends, so done() has to say it.
      if (offset >= body->total) {
        sink.done();
        return true;
      }
      return body->sendFrom(offset, sink, socket);
    });
    return;
  }
  response.set_content_provider(body->total, type,
                                [body, socket](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                  return body->sendFrom(offset, sink, socket);
                                });
}

}  // namespace hx::devservice
