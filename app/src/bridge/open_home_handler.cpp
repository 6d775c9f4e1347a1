/*
 * Opens the configured home page with the system's default handler and turns a failure into the
 * page's error reply.
 */
#include "bridge/general_handlers.h"
#include "bridge/reply.h"
#include "build_settings.h"
#include "platform/open_uri.h"

namespace hx {

nlohmann::json handleOpenHome() {
  if (auto opened = platform::openUriWithDefaultHandler(settings::kHomePage); !opened)
    return errorReply(platform::homePageOpenFailure(opened.error()));
  return okReply();
}

}  // namespace hx
