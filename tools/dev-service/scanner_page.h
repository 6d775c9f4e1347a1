// The page at /connect that the program's "Scan code" button opens in the helper's browser: it explains the
// QR code and takes a pasted join link instead, since the stand-in has no camera to offer. A stand-in of the
// service's page, not the program's.
#pragma once

#include <string_view>

namespace hx::devservice {

extern const std::string_view kScannerPageHtml;

}  // namespace hx::devservice
