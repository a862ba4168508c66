/*
 * Builds WindowOptions either field by field from a configured window or from a page's JSON object
 * with camelCase keys. Reading JSON never fails. A missing, null or wrongly typed value leaves the
 * default in place, and numbers must be finite. The background colour is read apart into clamped
 * 8-bit channels.
 */
#include "platform/window_options.h"

#include <algorithm>
#include <cmath>

#include "platform/context.h"

namespace platform {

namespace {
// Sets `out` only when the key holds a value of the matching JSON type; otherwise `out` keeps its
// default.
template <typename T>
void read(const Json& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) out = it->template get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) out = it->template get<std::string>();
    } else {  // double or std::optional<double>
        // Assigning a double also fills a std::optional<double>, so one branch serves both.
        if (it->is_number() && std::isfinite(it->template get<double>())) out = it->template get<double>();
    }
}

std::optional<int> channel(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    // Rounds to nearest, then clamps: 127.5 gives 128, 300 gives 255 and -4 gives 0.
    return std::clamp(static_cast<int>(std::lround(d)), 0, 255);
}

std::optional<Rgba8> read_colour(const Json& v) {
    std::optional<int> c[4];
    // Three entries are taken as opaque; any other length is refused.
    if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
        for (size_t i = 0; i < v.size(); ++i) c[i] = channel(v[i]);
        if (v.size() == 3) c[3] = 255;
    } else if (v.is_object()) {
        const char* keys[] = {"red", "green", "blue", "alpha"};
        // A missing colour channel is 0 and a missing alpha 255; a present but non-numeric channel
        // makes the whole colour none.
        for (int i = 0; i < 4; ++i) c[i] = v.contains(keys[i]) ? channel(v[keys[i]]) : (i == 3 ? 255 : 0);
    } else {
        return std::nullopt;
    }
    // One unreadable channel rejects the whole colour instead of defaulting it.
    for (const auto& x : c)
        if (!x) return std::nullopt;
    return Rgba8{*c[0], *c[1], *c[2], *c[3]};
}
}  // namespace

WindowOptions WindowOptions::from_config(const WindowConfig& c) {
    WindowOptions o;
    o.url = c.url;
    o.title = c.title;
    o.x = c.x;
    o.y = c.y;
    o.width = c.width;
    o.height = c.height;
    o.min_width = c.min_width;
    o.min_height = c.min_height;
    o.center = c.center;
    o.resizable = c.resizable;
    o.decorations = c.decorations;
    o.transparent = c.transparent;
    o.shadow = c.shadow;
    o.always_on_top = c.always_on_top;
    o.skip_taskbar = c.skip_taskbar;
    o.visible = c.visible;
    o.focus = c.focus;
    o.drag_drop_enabled = c.drag_drop_enabled;
    return o;
}

WindowOptions WindowOptions::from_json(const Json& j) {
    WindowOptions o;
    if (!j.is_object()) return o;
    read(j, "url", o.url);
    read(j, "title", o.title);
    read(j, "x", o.x);
    read(j, "y", o.y);
    read(j, "width", o.width);
    read(j, "height", o.height);
    read(j, "minWidth", o.min_width);
    read(j, "minHeight", o.min_height);
    read(j, "center", o.center);
    read(j, "resizable", o.resizable);
    read(j, "decorations", o.decorations);
    read(j, "transparent", o.transparent);
    read(j, "shadow", o.shadow);
    read(j, "alwaysOnTop", o.always_on_top);
    read(j, "skipTaskbar", o.skip_taskbar);
    read(j, "visible", o.visible);
    read(j, "focus", o.focus);
    read(j, "dragDropEnabled", o.drag_drop_enabled);
    // A present but malformed or null colour sets background_color to none.
    if (auto it = j.find("backgroundColor"); it != j.end()) o.background_color = read_colour(*it);
    return o;
}

}  // namespace platform
