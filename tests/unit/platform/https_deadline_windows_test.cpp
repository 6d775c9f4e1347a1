// The overall deadline of an HTTPS exchange on WinHTTP, under Wine, against a loopback peer that accepts
// the connection and then never answers the TLS handshake, or trickles it a byte at a time: WinHTTP's own
// time-outs count per socket operation, which a trickle renews, so only a deadline kept across the steps
// ends the exchange near it, with the time-out message.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/https_transport.h"

namespace hx::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Takes one connection, reads the client's first handshake message and then answers nothing, or the start
// of a TLS record that announces 16 KiB and a byte of it every 100 ms, for at most half a minute.
class HandshakeStaller {
 public:
  explicit HandshakeStaller(bool trickle) : trickle_(trickle) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
      throw std::runtime_error("no sockets");
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("couldn't listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~HandshakeStaller() {
    stop_ = true;
    thread_.join();
    closesocket(listener_);
    WSACleanup();
  }
  int port() const { return port_; }

 private:
  // Waits for the socket to be readable, a tenth of a second at most; false when the test is over.
  bool readable(SOCKET socket) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval step{0, 100'000};
    return !stop_ && select(0, &set, nullptr, nullptr, &step) > 0;
  }

  void serve() {
    while (!stop_ && !readable(listener_)) {
    }
    if (stop_)
      return;
    const SOCKET client = accept(listener_, nullptr, nullptr);
    while (!stop_ && !readable(client)) {
    }
    char hello[4096];
    (void)recv(client, hello, sizeof hello, 0);
    // A handshake record of 16 KiB, and in it the head of a server hello of nearly as much.
    const unsigned char head[] = {0x16, 0x03, 0x03, 0x40, 0x00, 0x02, 0x00, 0x3f, 0xfc};
    if (trickle_)
      send(client, reinterpret_cast<const char*>(head), sizeof head, 0);
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!stop_ && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (trickle_)
        send(client, "\x03", 1, 0);
    }
    closesocket(client);
  }

  bool trickle_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST(HttpsDeadline, AHandshakeThatNeverEndsEndsAtTheDeadline) {
  constexpr std::chrono::milliseconds kDeadline(2000);
  for (const bool trickle : {false, true}) {
    SCOPED_TRACE(trickle ? "trickled" : "never answered");
    HandshakeStaller peer(trickle);
    HttpsRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/api/machines";
    request.deadline = kDeadline;
    const auto started = Clock::now();
    const auto reply = sendHttpsRequest(request);
    const auto took = Clock::now() - started;
    ASSERT_FALSE(reply) << "status " << reply->status;
    EXPECT_TRUE(reply.error().starts_with("Operation timed out after ")) << reply.error();
    EXPECT_GE(took, kDeadline - std::chrono::milliseconds(100));
    EXPECT_LT(took, kDeadline + std::chrono::seconds(5)) << "the peer goes on for half a minute";
  }
}

}  // namespace
}  // namespace hx::platform
