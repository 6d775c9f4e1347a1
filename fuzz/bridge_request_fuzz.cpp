// The page's request text as the bridge takes it: routing, parsing and the reply. Requests are served with
// a handler that only records which request it got, so the reply shows what the parser made of the text.
// The input is the request text; for one that is a JSON object, the same request with the marker in each
// text member but "cmd", and cut right after the first marker, is served as well: a description after
// "bad request: " must never show a value of the request.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_workers.h"
#include "bridge/reply.h"
#include "bridge/req.h"
#include "bridge/route_request.h"
#include "fuzz_checks.h"

namespace {

using fuzz::require;
using nlohmann::json;

enum class Queue { General, LocalControl };

Queue routed(const std::string& text) {
  auto [general, generalQueue] = hx::makeChannel<std::string>();
  auto [local, localQueue] = hx::makeChannel<std::string>();
  {
    const hx::RequestQueueSenders senders{std::move(general), std::move(local)};
    hx::routeRequest(senders, text);
  }
  const auto onGeneral = generalQueue.receive();
  const auto onLocal = localQueue.receive();
  require(onGeneral.has_value() != onLocal.has_value());
  require((onGeneral ? *onGeneral : *onLocal) == text);
  return onGeneral ? Queue::General : Queue::LocalControl;
}

bool isLocalControl(const hx::Req& request) {
  return std::holds_alternative<hx::req::RespondMayday>(request) ||
         std::holds_alternative<hx::req::StopMayday>(request);
}

// An unknown command is named in its description on purpose: that is the one value a reply may show.
bool commandShowsMarker(const json& value) {
  if (!value.is_object())
    return false;
  const auto command = value.find("cmd");
  return command != value.end() && command->is_string() &&
         fuzz::showsMarker(command->get_ref<const std::string&>());
}

void serve(const std::string& text) {
  const hx::Result<hx::Req> request = hx::parseReq(text);
  const Queue queue = routed(text);
  std::optional<std::size_t> handled;
  const std::string replyText = hx::serveRequest(text, [&handled](const hx::Req& got) {
    handled = got.index();
    return hx::okReply();
  });
  const json reply = json::parse(replyText, nullptr, false);
  require(reply.is_object() && reply.size() == (request ? 2u : 3u));
  require(reply.value("id", json()) == hx::requestId(text));

  if (request) {
    require(reply.value("ok", json()) == true && handled == request->index());
    require((queue == Queue::LocalControl) == isLocalControl(*request));
    // The same request written out again is the same request on the same queue.
    const std::string again = json::parse(text).dump();
    const hx::Result<hx::Req> reparsed = hx::parseReq(again);
    require(reparsed && reparsed->index() == request->index() && routed(again) == queue);
    return;
  }
  require(reply.value("ok", json()) == false && !handled);
  const std::string error = reply.value("error", "");
  require(error == "bad request: " + request.error());
  if (!commandShowsMarker(json::parse(text, nullptr, false)))
    require(!fuzz::showsMarker(error));
}

// The request with the marker in every text member but "cmd", whole and cut off inside the first one.
void serveWithMarkedValues(json request) {
  bool marked = false;
  for (auto& [name, value] : request.items()) {
    if (name != "cmd" && value.is_string()) {
      value = value.get<std::string>() + std::string(fuzz::kMarker);
      marked = true;
    }
  }
  if (!marked)
    return;
  const std::string text = request.dump();
  serve(text);
  serve(text.substr(0, text.find(fuzz::kMarker) + fuzz::kMarker.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::asText(data, size));
  serve(text);
  json value = json::parse(text, nullptr, false);
  if (value.is_object())
    serveWithMarkedValues(std::move(value));
  return 0;
}
