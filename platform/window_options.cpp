#include "platform/window_options.h"

namespace platform {

namespace {
template <typename T>
void read(const Json& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) out = it->template get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) out = it->template get<std::string>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (it->is_number()) out = it->template get<double>();
    } else {  // std::optional<double>
        if (it->is_number()) out = it->template get<double>();
    }
}
}  // namespace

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
    return o;
}

}  // namespace platform
