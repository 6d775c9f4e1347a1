// The pages a viewer window shows: the viewer page for one target, and the portal page the viewer leaves to
// when the session is over (the program's viewer window closes on reaching it). Stand-ins of the service's
// pages, not the program's.
#pragma once

#include <string>
#include <string_view>

namespace hx::devservice {

// The viewer page with the target shown as text. It reports whether the program seeded a session ticket
// and refresh grant and whether the service issued that ticket for this target, never the secrets.
std::string viewerPageHtml(std::string_view target);

extern const std::string_view kPortalPageHtml;

}  // namespace hx::devservice
