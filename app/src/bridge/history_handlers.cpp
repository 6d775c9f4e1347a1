// The local history of Quick Support: {"ok": true, "sessions": […], "damagedSetAside": …}, and clearing it.
#include "bridge/general_handlers.h"
#include "bridge/reply.h"

namespace hx {

namespace {

using nlohmann::json;

constexpr const char* kNoHistory = "this program keeps no Quick Support history";

}  // namespace

json handleMaydayHistory(const Holders& holders) {
  if (!holders.history)
    return errorReply(kNoHistory);
  auto sessions = holders.history->sessions();
  if (!sessions)
    return errorReply(sessions.error());
  json reply = okReply();
  reply.update(*sessions);
  return reply;
}

json handleClearMaydayHistory(const Holders& holders) {
  if (!holders.history)
    return errorReply(kNoHistory);
  if (auto cleared = holders.history->clear(); !cleared)
    return errorReply(cleared.error());
  return okReply();
}

}  // namespace hx
