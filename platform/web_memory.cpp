#include "platform/web_memory.h"

namespace platform {

// Above this the engine releases caches and compiled code; a larger process is never killed,
// since every note window would die with it.
constexpr guint kMemoryLimitMiB = 100;
constexpr double kPollSeconds = 10;

WebKitMemoryPressureSettings* memory_pressure_settings() {
    WebKitMemoryPressureSettings* s = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(s, kMemoryLimitMiB);
    webkit_memory_pressure_settings_set_kill_threshold(s, 0);
    webkit_memory_pressure_settings_set_poll_interval(s, kPollSeconds);
    return s;
}

}  // namespace platform
