/*
 * Checks that routeRequest puts a request text unchanged on one of two queues, chosen by its
 * command, and that text without a readable command goes to the general one. Each test makes two
 * channels, hands their sending ends over as RequestQueueSenders and reads the receiving ends.
 */
#include "bridge/route_request.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

enum class Queue { General, LocalControl };

TEST(RouteRequest, PutsOnlyQuickSupportsUrgentRequestsOnTheLocalControlQueue) {
  // Routing does not need a valid request: respondMayday with a malformed allow still counts as
  // urgent, while a wrong capital or a command inside an array does not.
  const std::pair<const char*, Queue> cases[] = {
      {R"({"id":1,"cmd":"stopMayday"})", Queue::LocalControl},
      {R"({"id":1,"cmd":"endMaydayNow"})", Queue::LocalControl},
      {R"({"cmd":"respondMayday","allow":"not even valid"})", Queue::LocalControl},
      {R"({"id":1,"cmd":"status"})", Queue::General},
      {R"({"id":1,"cmd":"startMayday","access":"view"})", Queue::General},
      {R"({"id":1,"cmd":"maydayHistory"})", Queue::General},
      {R"({"id":1,"cmd":"clearMaydayHistory"})", Queue::General},
      {R"({"id":1,"cmd":"StopMayday"})", Queue::General},
      {R"({"id":1,"cmd":["stopMayday"]})", Queue::General},
      {R"({"id":1})", Queue::General},
      {R"(["stopMayday"])", Queue::General},
      {"stopMayday", Queue::General},
      {"not json", Queue::General},
  };
  for (const auto& [text, expected] : cases) {
    auto [general, generalQueue] = makeChannel<std::string>();
    auto [local, localQueue] = makeChannel<std::string>();
    {
      // The senders end with this block, before either queue is read, so the empty queue can
      // report its end as nullopt.
      const RequestQueueSenders senders{std::move(general), std::move(local)};
      routeRequest(senders, text);
    }
    RequestReceiver& chosen = expected == Queue::General ? generalQueue : localQueue;
    RequestReceiver& other = expected == Queue::General ? localQueue : generalQueue;
    EXPECT_EQ(chosen.receive(), std::optional<std::string>(text)) << text;
    EXPECT_EQ(other.receive(), std::nullopt) << text;
  }
}

TEST(RouteRequest, DropsTheTextWhenTheWorkerHasEnded) {
  auto [general, generalQueue] = makeChannel<std::string>();
  auto [local, localQueue] = makeChannel<std::string>();
  { auto gone = std::move(generalQueue); }
  const RequestQueueSenders senders{std::move(general), std::move(local)};
  routeRequest(senders, R"({"cmd":"status"})");  // must neither block nor throw
  routeRequest(senders, R"({"cmd":"stopMayday"})");
  // Losing the general receiver must not keep urgent requests from theirs.
  EXPECT_EQ(localQueue.receive(), std::optional<std::string>(R"({"cmd":"stopMayday"})"));
}

}  // namespace
}  // namespace hx
