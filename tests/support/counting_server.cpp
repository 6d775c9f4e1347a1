/*
 * Listens on a loopback port and answers connections one at a time on a background thread,
 * counting those that send data. The port is known before the thread starts, and the destructor
 * stops and joins the thread before closing the socket it polls.
 */
#include "counting_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace hx::testing_support {

CountingServer::CountingServer() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the system choose, and getsockname then writes the chosen port back into address.
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(socket_, 16) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("couldn't listen on loopback");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

CountingServer::~CountingServer() {
  stop_ = true;
  thread_.join();
  ::close(socket_);
}

void CountingServer::serve() {
  while (!stop_) {
    pollfd watched{socket_, POLLIN, 0};
    // The 100 ms limit lets the loop notice stop_ when nobody connects.
    if (::poll(&watched, 1, 100) <= 0)
      continue;
    const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
      continue;
    char buffer[4096];
    pollfd incoming{client, POLLIN, 0};
    // A silent or closed connection is not counted, and a silent one holds the loop for at most
    // 500 ms.
    if (::poll(&incoming, 1, 500) > 0 && ::read(client, buffer, sizeof buffer) > 0)
      ++requests_;
    const char answer[] = "HTTP/1.1 200 OK\r\ncontent-length: 2\r\naccess-control-allow-origin: *\r\n\r\nok";
    (void)!::write(client, answer, sizeof answer - 1);
    ::close(client);
  }
}

}  // namespace hx::testing_support
