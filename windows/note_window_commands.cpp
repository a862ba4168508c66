#include "windows/note_window_commands.h"

#include <gtk/gtk.h>

#include "platform/app.h"
#include "platform/web_window.h"

namespace windows {

namespace {

std::vector<std::pair<std::string, platform::WebWindow*>> snapshot(platform::App& app) {
    std::vector<std::pair<std::string, platform::WebWindow*>> out;
    for (platform::WebWindow* w : app.windows()) out.emplace_back(w->label(), w);
    return out;
}

}  // namespace

std::optional<std::string> apply_z_order(platform::WebWindow& window, ZOrder order) {
    window.set_always_on_top(order == ZOrder::top);
    window.set_keep_below(order == ZOrder::bottom);
    if (order == ZOrder::bottom && window.is_mapped()) {
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()))) gdk_window_lower(gdk);
    }
    return std::nullopt;
}

platform::CommandAnswer set_window_z_order(platform::WebWindow& window, ZOrder order) {
    if (auto error = apply_z_order(window, order)) return platform::CommandAnswer::failure(*error);
    return platform::CommandAnswer::success();
}

platform::CommandAnswer set_ignore_cursor_events(platform::WebWindow& window, bool ignore) {
    window.set_ignore_cursor_events(ignore);
    return platform::CommandAnswer::success();
}

void report_z_order_failure(std::FILE* out, const std::string& label, const std::string& error) {
    std::fprintf(out, "apply_z_order failed for %s: %s\n", label.c_str(), error.c_str());
}

platform::CommandAnswer set_z_order_all_notes(platform::App& app, ZOrder order) {
    for_each_note_window<platform::WebWindow>(
        snapshot(app), [order](platform::WebWindow& w) { return apply_z_order(w, order); },
        [](const std::string& label, const std::string& error) { report_z_order_failure(stderr, label, error); });
    return platform::CommandAnswer::success();
}

platform::CommandAnswer set_ignore_cursor_all_notes(platform::App& app, bool ignore) {
    for_each_note_window<platform::WebWindow>(
        snapshot(app),
        [ignore](platform::WebWindow& w) -> std::optional<std::string> {
            w.set_ignore_cursor_events(ignore);
            return std::nullopt;
        },
        [](const std::string&, const std::string&) {});
    return platform::CommandAnswer::success();
}

platform::CommandAnswer set_all_notes_visibility(platform::App& app, bool visible) {
    for_each_note_window<platform::WebWindow>(
        snapshot(app),
        [visible](platform::WebWindow& w) -> std::optional<std::string> {
            visible ? w.show() : w.hide();
            return std::nullopt;
        },
        [](const std::string&, const std::string&) {});
    return platform::CommandAnswer::success();
}

platform::CommandAnswer close_note_window(platform::App& app, const std::string& note_id) {
    const std::string label = "note-" + note_id;
    if (!app.window(label)) return platform::CommandAnswer::success();
    if (app.exiting()) return platform::CommandAnswer::failure("the event loop has ended");
    // Posted, so that the page sees the answer before its window's close request.
    auto* data = new std::pair<platform::App*, std::string>(&app, label);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
            auto* d = static_cast<std::pair<platform::App*, std::string>*>(p);
            if (platform::WebWindow* w = d->first->window(d->second)) w->request_close();
            return G_SOURCE_REMOVE;
        },
        data, [](gpointer p) { delete static_cast<std::pair<platform::App*, std::string>*>(p); });
    return platform::CommandAnswer::success();
}

}  // namespace windows
