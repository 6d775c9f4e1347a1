// halvex-bridge: runs the real request router, workers and dispatcher without a window.
// Reads one request text per line on standard input and writes each reply text on a line of its own;
// exits once its input has ended and every reply is written. A developer and test tool, not installed.
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "bridge/route_request.h"
#include "bridge/start_bridge_workers.h"
#include "service/account_session.h"
#include "shell/queued_event_port.h"

int main() {
#ifdef _WIN32
  // Replies end in a bare line feed on every system, as the reading side expects of a line protocol.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  hx::Holders holders{std::make_shared<hx::AccountSessionHolder>(),
                      std::make_shared<hx::AgentProcessHolder>(), std::make_shared<hx::MaydayProcess>()};
  // As the normal mode does at start-up, so that a stored session is in effect.
  holders.session->state = hx::loadAccountSession();
  holders.history = hx::keepSupportHistory(*holders.mayday);
  auto [eventSender, events] = hx::makeChannel<hx::AppEvent>();
  hx::BridgeWorkers workers = [&] {
    const hx::EventLoopProxy loop = std::make_shared<hx::QueuedEventPort>(std::move(eventSender));
    return hx::startBridgeWorkers(holders, loop);
  }();

  std::thread reader([&workers] {
    // Owning the last queue senders here means that the end of input lets both workers finish.
    const hx::RequestQueueSenders queues = std::move(workers.queues);
    std::string line;
    while (std::getline(std::cin, line))
      hx::routeRequest(queues, line);
  });

  // The loop ends once the workers, the last holders of the proxy, have ended.
  while (auto event = events.receive()) {
    if (const auto* reply = std::get_if<hx::app_event::Reply>(&*event))
      std::cout << reply->text << '\n' << std::flush;
  }
  reader.join();
  workers.general.join();
  workers.localControl.join();
  return 0;
}
