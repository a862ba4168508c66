#pragma once
// How the web engine's processes give memory back: every note window's page lives in one shared
// web process, whose caches and compiled code would otherwise only grow.
#include <webkit2/webkit2.h>

namespace platform {

// Settings for the web and network processes; the caller frees them.
WebKitMemoryPressureSettings* memory_pressure_settings();

}  // namespace platform
