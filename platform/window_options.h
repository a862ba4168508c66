#pragma once
#include <optional>
#include <string>

#include "platform/json.h"

namespace platform {

struct WindowConfig;

// A colour with 8-bit channels.
struct Rgba8 {
    int red = 0, green = 0, blue = 0, alpha = 255;
};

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
    // What the view shows where the page draws nothing; none: clear in a transparent window,
    // the web view's own white otherwise.
    std::optional<Rgba8> background_color;

    // Reads the page's option object (camelCase keys); unknown keys are ignored. The background
    // colour is [r, g, b], [r, g, b, a] or {red, green, blue, alpha}, channels 0 to 255.
    static WindowOptions from_json(const Json& j);
    // The options of a configured window (what this platform carries out of it).
    static WindowOptions from_config(const WindowConfig& c);
};

}  // namespace platform
