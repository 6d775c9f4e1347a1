// The one question the program ever asks in a dialog of its own.
#pragma once

#include <string_view>

namespace hx::platform {

// A warning with Yes and No and no owner window; waits for the answer on the event-loop thread.
// True for Yes; closing the dialog counts as No.
bool askYesNoWarning(std::string_view caption, std::string_view question);

}  // namespace hx::platform
