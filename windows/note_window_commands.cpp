/*
 * Commands on note windows. The commands that act on all notes pick each window whose label starts
 * with "note-" and apply the same setting to it, then answer success with no value.
 * close_note_window instead answers later through its responder.
 */
#include "windows/note_window_commands.h"

#include <cstdio>
#include <vector>

#include "platform/web_window.h"
#include "platform/window_host.h"

namespace windows {

namespace {

std::vector<platform::WebWindow*> note_windows(platform::WindowHost& app) {
    std::vector<platform::WebWindow*> out;
    for (platform::WebWindow* w : app.windows())
        if (is_note_window_label(w->label())) out.push_back(w);
    return out;
}

}  // namespace

void apply_z_order(platform::WebWindow& window, ZOrder order) {
    // Both flags are set on every call, so changing from one order to another also clears the old
    // one: top to normal drops always-on-top.
    window.set_always_on_top(order == ZOrder::top);
    window.set_keep_below(order == ZOrder::bottom);
    // Keep-below alone does not move a window that is already shown, so it is lowered once. A
    // window not yet mapped is left alone.
    if (order == ZOrder::bottom && window.is_mapped()) window.lower();
}

platform::CommandAnswer set_window_z_order(platform::WebWindow& window, ZOrder order) {
    apply_z_order(window, order);
    return platform::CommandAnswer::success();
}

platform::CommandAnswer set_ignore_cursor_events(platform::WebWindow& window, bool ignore) {
    window.set_ignore_cursor_events(ignore);
    return platform::CommandAnswer::success();
}

platform::CommandAnswer set_z_order_all_notes(platform::WindowHost& app, ZOrder order) {
    // By label, so that a window gone meanwhile is told, as a failed stacking is.
    std::vector<std::string> labels;
    // Labels are collected first and each window is looked up again, so one that closes during the
    // loop is logged rather than used.
    for (platform::WebWindow* w : note_windows(app)) labels.push_back(w->label());
    for (const std::string& label : labels) {
        if (platform::WebWindow* w = app.window(label))
            apply_z_order(*w, order);
        else
            std::fprintf(stderr, "apply_z_order failed for %s: the window is gone\n", label.c_str());
    }
    return platform::CommandAnswer::success();
}

platform::CommandAnswer set_ignore_cursor_all_notes(platform::WindowHost& app, bool ignore) {
    for (platform::WebWindow* w : note_windows(app)) w->set_ignore_cursor_events(ignore);
    return platform::CommandAnswer::success();
}

platform::CommandAnswer set_all_notes_visibility(platform::WindowHost& app, bool visible) {
    for (platform::WebWindow* w : note_windows(app)) visible ? w->show() : w->hide();
    return platform::CommandAnswer::success();
}

void close_note_window(platform::WindowHost& app, const std::string& note_id, const platform::Responder& responder) {
    platform::WebWindow* w = app.window("note-" + note_id);
    // A window that is already gone counts as closed.
    if (!w) return responder.answer(platform::CommandAnswer::success());
    // While the app is exiting the close callback might never run, so the failure is answered at
    // once.
    if (app.exiting()) return responder.answer(platform::CommandAnswer::failure("the event loop has ended"));
    // The responder is captured by copy, so it stays valid until the window is gone.
    w->close_then([responder] { responder.answer(platform::CommandAnswer::success()); });
}

}  // namespace windows
