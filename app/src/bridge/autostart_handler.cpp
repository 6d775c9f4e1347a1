#include "agent/autostart.h"
#include "bridge/general_handlers.h"
#include "bridge/reply.h"

namespace hx {

nlohmann::json handleSetAutostart(const req::SetAutostart& request) {
  applyAutostart(request.on);
  // The entry is read again, so the page learns the real state even when the change failed.
  nlohmann::json reply = okReply();
  reply["autostart"] = queryAutostart();
  return reply;
}

}  // namespace hx
