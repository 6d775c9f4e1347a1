// Inside the Linux platform layer only: the GtkApplication behind a DesktopApp, for the windows that join it.
#pragma once

#include <gtk/gtk.h>

#include "platform/desktop_app.h"

namespace hx::platform {

// Null when there is no application or it could not be registered on the session bus.
GtkApplication* registeredGtkApplication(DesktopApp* app);

}  // namespace hx::platform
