#pragma once
// The work area (the monitor's area less panels and docks) of the monitor a window is on.
#include "platform/command.h"

namespace platform {
class WebWindow;
}

namespace windows {

// {"x", "y", "width", "height"} in logical pixels, the origin in the desktop's coordinates; the
// monitor is the one that holds most of the window (the first one for a window not yet shown).
platform::CommandAnswer monitor_work_area(platform::WebWindow& window);

}  // namespace windows
