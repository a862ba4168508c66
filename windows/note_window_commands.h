#pragma once
// The commands that act on note windows: stacking, click-through, visibility and closing.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/command.h"
#include "windows/z_order.h"

namespace platform {
class App;
class WebWindow;
}  // namespace platform

namespace windows {

// Always-on-top first, then the placement in the stack: keep-above for "top", keep-below for
// "bottom" (lowered once if shown), neither for "normal". A window not yet shown gets it when it
// maps. Nothing on success, or an error text.
std::optional<std::string> apply_z_order(platform::WebWindow& window, ZOrder order);

platform::CommandAnswer set_window_z_order(platform::WebWindow& window, ZOrder order);
platform::CommandAnswer set_ignore_cursor_events(platform::WebWindow& window, bool ignore);
platform::CommandAnswer set_z_order_all_notes(platform::App& app, ZOrder order);
platform::CommandAnswer set_ignore_cursor_all_notes(platform::App& app, bool ignore);
platform::CommandAnswer set_all_notes_visibility(platform::App& app, bool visible);
// Posts the window's close request; it is raised after this command has answered.
platform::CommandAnswer close_note_window(platform::App& app, const std::string& note_id);

// Runs `act` on every entry of a window snapshot whose label is a note window's; a failure is
// reported through `on_failure` and the loop goes on.
template <typename W>
void for_each_note_window(const std::vector<std::pair<std::string, W*>>& snapshot,
                          const std::function<std::optional<std::string>(W&)>& act,
                          const std::function<void(const std::string& label, const std::string& error)>& on_failure) {
    for (const auto& [label, window] : snapshot) {
        if (!is_note_window_label(label)) continue;
        if (auto error = act(*window)) on_failure(label, *error);
    }
}

// The standard-error line of a window whose stacking failed.
void report_z_order_failure(std::FILE* out, const std::string& label, const std::string& error);

}  // namespace windows
