// The helper's page at /connect/qr: it reads the join token from the link's fragment, asks to view or to
// control, and follows the request until the session ends. A stand-in of the service's page, not the
// program's.
#pragma once

#include <string_view>

namespace hx::devservice {

extern const std::string_view kHelperPageHtml;

}  // namespace hx::devservice
