#pragma once
// A window's fade, drawn by the window itself: its web view's picture is painted through a cairo
// group at the fade's alpha, and at another alpha inside rectangles the page names (its bar,
// popups). The web view's own store cannot hold semi-transparent pixels: each repaint blends over
// the last one, so the page draws opaque and the fade happens here.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace platform {

struct WindowFade {
    double alpha = 1;           // outside the rectangles
    double unfaded_alpha = 1;   // inside them
    std::vector<GdkRectangle> unfaded;  // logical pixels, rounded outwards

    bool is_identity() const { return alpha >= 1 && unfaded_alpha >= 1; }

    // Reads {alpha, unfadedAlpha?, unfaded?: [{x, y, width, height}]}; alphas from 0 to 1.
    static std::optional<WindowFade> from_json(const Json& args, std::string& error);

    // Draws `window` with its children faded; false (nothing drawn) when there is no fade.
    bool paint(GtkWidget* window, cairo_t* cr) const;
};

}  // namespace platform
