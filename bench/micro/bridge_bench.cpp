// The bridge's hot path: a status request handled the whole way, and its parsing and serialising alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bridge/bridge_workers.h"
#include "bridge/dispatch_request.h"
#include "bridge/general_handlers.h"
#include "bridge/holders.h"
#include "bridge/reply.h"
#include "bridge/req.h"
#include "bridge/route_request.h"
#include "common/channel.h"
#include "platform/child_process.h"
#include "scratch_home.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What a status reads on an enrolled PC that starts at login: "Halvex/agent.json" and the autostart entry,
// in a scratch home that the XDG variables point at while the benchmark runs.
class EnrolledHome {
 public:
  EnrolledHome() {
    fs::create_directories(home_.halvexFolder());
    fs::create_directories(home_.configHome() / "autostart");
    std::ofstream(home_.halvexFolder() / "agent.json")
        << json{{"device_id", "dev-studio-6f1c2a"}, {"name", "Studio Desktop"}}.dump(2) << '\n';
    std::ofstream(home_.configHome() / "autostart" / "Halvex.desktop")
        << "[Desktop Entry]\nType=Application\nName=Halvex\nExec=\"/usr/bin/halvex\"\n";
  }

 private:
  testing_support::ScratchHome home_{"bench"};
};

// A signed-in session with a live agent: a real child process stands in for it, so the alive test asks the
// system as it does in the program.
class SignedInHolders {
 public:
  SignedInHolders() {
    holders_.session->state =
        AppState{.email = "dana@example.com",
                 .machine_name = "Studio Desktop",
                 .token = "hx1.9d8c7b6a5f4e4d3c8b2a1f0e9d8c7b6a.BM6SvQoDhCTUHtlf6lCifeA3ouk8WXQ"};
    auto child = platform::startProcess({.program = "sleep",
                                         .arguments = {"3600"},
                                         .environmentAdditions = {},
                                         .standardStreamsToNull = true});
    if (child)
      holders_.agent->child = std::move(*child);
  }
  ~SignedInHolders() {
    if (auto& child = holders_.agent->child) {
      child->kill();
      (void)child->wait();
    }
  }
  SignedInHolders(const SignedInHolders&) = delete;
  SignedInHolders& operator=(const SignedInHolders&) = delete;

  const Holders& holders() const { return holders_; }

 private:
  Holders holders_{std::make_shared<AccountSessionHolder>(), std::make_shared<AgentProcessHolder>(),
                   std::make_shared<MaydayProcess>()};
};

constexpr std::string_view kStatusRequest = R"({"id":17,"cmd":"status"})";
constexpr std::string_view kExpectedStatus =
    R"({"id":17,"ok":true,"status":{"agentRunning":true,"autostart":true,"email":"dana@example.com",)"
    R"("enrolled":true,"error":"","machineName":"Studio Desktop","signedIn":true,"version":")";

// From the page's text to the reply's text, as the IPC ingress and the general worker do it, on one thread
// so that the figure is the work and not the wake-up of the worker.
void statusRequest(benchmark::State& state) {
  const EnrolledHome home;
  const SignedInHolders signedIn;
  auto [generalSender, generalReceiver] = makeChannel<std::string>();
  auto [localSender, localReceiver] = makeChannel<std::string>();
  const RequestQueueSenders queues{std::move(generalSender), std::move(localSender)};
  const RequestHandler dispatch = [&signedIn](const Req& request) {
    return dispatchRequest(request, signedIn.holders());
  };

  routeRequest(queues, std::string(kStatusRequest));
  if (!serveRequest(*generalReceiver.receive(), dispatch).starts_with(kExpectedStatus)) {
    state.SkipWithError("the status reply is not that of an enrolled, signed-in PC with a live agent");
    return;
  }
  for (auto _ : state) {
    routeRequest(queues, std::string(kStatusRequest));
    std::string reply = serveRequest(*generalReceiver.receive(), dispatch);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(statusRequest)->Name("BM_StatusRequest/whole")->Unit(benchmark::kMicrosecond);

void serializeStatusReply(benchmark::State& state) {
  const EnrolledHome home;
  const SignedInHolders signedIn;
  json reply = handleStatus(signedIn.holders());
  reply["id"] = 17;
  for (auto _ : state) {
    std::string text = serializeReply(reply);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(serializeStatusReply)->Name("BM_SerializeReply/status");

// A hosts reply of 200 machines in the service's record shape, names partly outside ASCII.
json hostsReply(int count) {
  json machines = json::array();
  for (int i = 0; i < count; ++i) {
    const bool online = i % 3 != 0;
    machines.push_back({{"deviceId", "dev-" + std::to_string(100000 + i * 7919)},
                        {"name", (i % 5 == 0 ? "Zoë’s Laptop " : "Office PC ") + std::to_string(i)},
                        {"online", online},
                        {"inUse", online && i % 4 == 0 ? "Dana" : ""},
                        {"version", online ? "0.14.7" : ""},
                        {"lastVersion", "0.14.5"},
                        {"updateAvailable", i % 6 == 0},
                        {"latestVersion", "0.14.7"},
                        {"latestNotes", "Faster screen sharing and a fix for sleeping laptops."}});
  }
  json reply = okReply();
  reply["machines"] = std::move(machines);
  reply["id"] = 23;
  return reply;
}

void serializeHostsReply(benchmark::State& state) {
  const json reply = hostsReply(200);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = serializeReply(reply);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(serializeHostsReply)->Name("BM_SerializeReply/hosts_200")->Unit(benchmark::kMicrosecond);

void parseRequest(benchmark::State& state, std::string text) {
  if (!parseReq(text)) {
    state.SkipWithError("the request does not parse");
    return;
  }
  for (auto _ : state) {
    Result<Req> request = parseReq(text);
    benchmark::DoNotOptimize(request);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The longest text the page sends: a link thrown to another machine, here 64 KiB of it.
std::string throwRequest() {
  std::string url = "https://example.com/shared/report?part=";
  url.resize(64 * 1024, 'a');
  return json{{"id", 31}, {"cmd", "fleet"}, {"op", "throw"}, {"body", {{"to", "dev-laptop"}, {"url", url}}}}
      .dump();
}

BENCHMARK_CAPTURE(parseRequest, small, std::string(kStatusRequest))->Name("BM_ParseRequest/small");
BENCHMARK_CAPTURE(parseRequest, sign_in,
                  std::string(R"({"id":2,"cmd":"signIn","email":"dana@example.com","password":"pwQm7#zK2!",)"
                              R"("name":"Studio Desktop"})"))
    ->Name("BM_ParseRequest/sign_in");
BENCHMARK_CAPTURE(parseRequest, large_string, throwRequest())
    ->Name("BM_ParseRequest/large_string")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace hx
