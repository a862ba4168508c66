#pragma once
#include <optional>
#include <string>

#include "platform/json.h"

namespace platform {

// How a window is made; sizes and positions in logical pixels.
struct WindowOptions {
    std::string url = "index.html";  // a page path, served by the page server
    std::string title;
    std::optional<double> x, y;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool focus = true;
    bool drag_drop_enabled = true;

    // Reads the page's option object (camelCase keys); unknown keys are ignored.
    static WindowOptions from_json(const Json& j);
};

}  // namespace platform
