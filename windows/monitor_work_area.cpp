/*
 * Answers the work area of the window's monitor as a JSON object, or the error "no monitor" when
 * the window reports none.
 */
#include "windows/monitor_work_area.h"

#include "platform/web_window.h"

namespace windows {

platform::CommandAnswer monitor_work_area(platform::WebWindow& window) {
    auto area = window.monitor_work_area();
    if (!area) return platform::CommandAnswer::failure("no monitor");
    return platform::CommandAnswer::success(
        platform::Json{{"x", area->x}, {"y", area->y}, {"width", area->width}, {"height", area->height}});
}

}  // namespace windows
