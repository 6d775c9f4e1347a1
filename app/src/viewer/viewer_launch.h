// Opening a viewer window: another process of this program in viewer mode, which gets its credential
// only through its standard input.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "viewer/viewer_credential.h"

namespace hx {

// The service origin, "/viewer.html?target=", then the target as one percent-encoded query value.
std::string viewerUrlFor(std::string_view target);

// The credential as the viewer process reads it: one compact object, members in a fixed order.
std::string viewerHandOffText(const ViewerCredential& credential);

// Starts the viewer process and hands it the credential. The viewer then runs on its own; nothing here
// tracks or ends it.
Outcome launchViewerProcess(std::string_view url, std::string_view titleSuffix,
                            const ViewerCredential& credential);

// requestViewerCredential, then launchViewerProcess for the target's viewer URL.
Outcome openViewerFor(std::string_view token, std::string_view target, std::string_view titleSuffix);

}  // namespace hx
