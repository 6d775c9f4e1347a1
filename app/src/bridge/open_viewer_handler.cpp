#include "bridge/general_handlers.h"
#include "bridge/reply.h"
#include "viewer/viewer_launch.h"

namespace hx {

nlohmann::json handleOpenViewer(const req::OpenViewer& request, const Holders& holders) {
  std::string token;
  {
    // Only the copy happens under the lock, never the network call.
    std::scoped_lock sessionLock(holders.session->lock);
    token = holders.session->state.token;
  }
  if (auto opened = openViewerFor(token, request.deviceId, request.name); !opened)
    return errorReply(opened.error());
  return okReply();
}

}  // namespace hx
