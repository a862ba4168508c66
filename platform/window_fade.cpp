/*
 * Checks a page's fade request and paints a window through it. from_json reads each alpha with
 * alpha_field and each rectangle with rectangle, and stops at the first bad value with a message
 * in `error`. paint draws the window's children once into a cairo group. It then lays that picture
 * back at two alphas, split by the union of the unfaded rectangles clipped to the window.
 */
#include "platform/window_fade.h"

#include <cmath>

#include "platform/glib_owner.h"

namespace platform {

namespace {

// An alpha from 0 to 1; `absent` stands for a missing key (none: the key is required).
std::optional<double> alpha_field(const Json& args, const char* key, std::optional<double> absent, std::string& error) {
    auto it = args.find(key);
    // With no `absent`, a missing key falls through to the error below.
    if (it == args.end() && absent) return absent;
    // NaN and infinities are refused as well as values outside 0 to 1; 0 and 1 themselves pass.
    if (it == args.end() || !it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0 || it->get<double>() > 1) {
        error = std::string("expected `") + key + "` from 0 to 1";
        return std::nullopt;
    }
    return it->get<double>();
}

std::optional<GdkRectangle> rectangle(const Json& r) {
    if (!r.is_object()) return std::nullopt;
    double v[4];
    const char* keys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        auto it = r.find(keys[i]);
        if (it == r.end() || !it->is_number() || !std::isfinite(it->get<double>())) return std::nullopt;
        v[i] = it->get<double>();
    }
    if (v[2] < 0 || v[3] < 0) return std::nullopt;
    // Outwards, so that no edge pixel of what must stay unfaded is faded.
    const int x = static_cast<int>(std::floor(v[0])), y = static_cast<int>(std::floor(v[1]));
    // For x 10.5 and width 20, x becomes 10 and the right edge ceil(30.5) = 31, so the width is
    // 21, one pixel wider than asked.
    return GdkRectangle{x, y, static_cast<int>(std::ceil(v[0] + v[2])) - x, static_cast<int>(std::ceil(v[1] + v[3])) - y};
}

void paint_region(cairo_t* cr, const cairo_region_t* region, double alpha) {
    // Empty when no rectangle was named or all lie outside the window.
    if (cairo_region_is_empty(region)) return;
    cairo_save(cr);
    gdk_cairo_region(cr, region);
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

}  // namespace

std::optional<WindowFade> WindowFade::from_json(const Json& args, std::string& error) {
    WindowFade fade;
    auto alpha = alpha_field(args, "alpha", std::nullopt, error);
    if (!alpha) return std::nullopt;
    auto unfaded_alpha = alpha_field(args, "unfadedAlpha", 1, error);
    if (!unfaded_alpha) return std::nullopt;
    fade.alpha = *alpha;
    fade.unfaded_alpha = *unfaded_alpha;
    if (auto it = args.find("unfaded"); it != args.end()) {
        if (!it->is_array()) {
            error = "expected `unfaded` as a list of rectangles";
            return std::nullopt;
        }
        for (const Json& r : *it) {
            auto rect = rectangle(r);
            if (!rect) {
                error = "expected each unfaded rectangle as numbers `x`, `y`, `width` and `height`";
                return std::nullopt;
            }
            fade.unfaded.push_back(*rect);
        }
    }
    return fade;
}

bool WindowFade::paint(GtkWidget* window, cairo_t* cr) const {
    // Nothing is pushed without a fade, so the caller lets the usual drawing run.
    if (is_identity()) return false;
    cairo_push_group(cr);
    // The class's draw vfunc, not the draw signal, so handlers connected to the signal do not run
    // again for this picture.
    GTK_WIDGET_GET_CLASS(window)->draw(window, cr);
    cairo_pattern_t* picture = cairo_pop_group(cr);

    cairo_save(cr);
    // Clears the surface first, so the faded picture is not blended over what it held before.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source(cr, picture);
    const cairo_rectangle_int_t whole{0, 0, gtk_widget_get_allocated_width(window),
                                      gtk_widget_get_allocated_height(window)};
    CairoRegionOwner inside(cairo_region_create());
    for (const GdkRectangle& r : unfaded) cairo_region_union_rectangle(inside.get(), &r);
    // Clipped to the window, so `inside` and `outside` together cover it exactly once and no pixel
    // is painted at both alphas.
    cairo_region_intersect_rectangle(inside.get(), &whole);
    CairoRegionOwner outside(cairo_region_create_rectangle(&whole));
    cairo_region_subtract(outside.get(), inside.get());
    paint_region(cr, outside.get(), alpha);
    paint_region(cr, inside.get(), unfaded_alpha);
    cairo_restore(cr);
    cairo_pattern_destroy(picture);
    return true;
}

}  // namespace platform
